// A one-line progress bar for a terminal, redrawn in place.
#pragma once

#include <ostream>
#include <string>

namespace verdanthos::cli {

class TerminalProgress {
public:
    TerminalProgress(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}

    void SetPos(int pos);
    void SetLabel(const std::string& label);
    void Show(bool visible);
    // Clears the bar so a log line can take the row, then draws it again below.
    template <typename Print>
    void Around(Print print) {
        Erase();
        print();
        Draw();
    }

private:
    void Draw();
    void Erase();

    std::ostream& err_;
    const bool enabled_;
    bool visible_ = false;
    bool drawn_ = false;
    int pos_ = 0;
    std::string label_;
};

}  // namespace verdanthos::cli
