// A one-line progress bar for a terminal, redrawn in place, as wide as the terminal lets it
// be at each drawing (a resized window gets a bar that fits).
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace verdanthos::cli {

class TerminalProgress {
public:
    // columns: the terminal's width now, 0 when unknown; by default standard error's.
    TerminalProgress(std::ostream& err, bool enabled, std::function<int()> columns = {});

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

    // The bar's line for a terminal of the columns given, never reaching its last column
    // (a terminal that wraps there would leave the line behind).
    static std::string Render(int pos, const std::string& label, int columns);

private:
    void Draw();
    void Erase();

    std::ostream& err_;
    const bool enabled_;
    const std::function<int()> columns_;
    bool visible_ = false;
    std::size_t drawn_ = 0;  // the length of the line on the screen; 0: none
    int pos_ = 0;
    int lastColumns_ = 0;
    std::string label_;
};

}  // namespace verdanthos::cli
