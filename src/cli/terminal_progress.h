// A one-line progress bar for a terminal, redrawn in place, as wide as the terminal lets it
// be at each drawing (a resized window gets a bar that fits). It is erased with the
// terminal's own clear-line where the terminal takes it: spaces for the old length leave a
// row behind when a window made narrower has wrapped the line, and blank a later log line.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace verdanthos::cli {

class TerminalProgress {
public:
    // columns: the terminal's width now, 0 when unknown; by default standard error's.
    // clearLine: the terminal takes ESC[2K; by default whether standard error's does.
    TerminalProgress(std::ostream& err, bool enabled, std::function<int()> columns = {},
                     std::optional<bool> clearLine = std::nullopt);

    void SetPos(int pos);
    void SetLabel(const std::string& label);
    void Show(bool visible);
    // The terminal changed its size: the bar drawn again at once, to fit.
    void Resized();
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
    const bool clearLine_;
    bool visible_ = false;
    std::size_t drawn_ = 0;  // the length of the line on the screen; 0: none
    int pos_ = 0;
    int lastColumns_ = 0;
    std::string label_;
};

}  // namespace verdanthos::cli
