#include "cli/terminal_progress.h"

#include <algorithm>

namespace verdanthos::cli {

namespace {
constexpr int kWidth = 40;
}

void TerminalProgress::SetPos(int pos) {
    // Same rule as the window's bar: only a change of the filled width redraws.
    const int before = std::clamp(pos_, 0, 100) * kWidth / 100;
    pos_ = pos;
    if (std::clamp(pos_, 0, 100) * kWidth / 100 != before || !drawn_) {
        Draw();
    }
}

void TerminalProgress::SetLabel(const std::string& label) {
    label_ = label;
}

void TerminalProgress::Show(bool visible) {
    if (!visible) {
        Erase();
    }
    visible_ = visible;
    Draw();
}

void TerminalProgress::Draw() {
    if (!enabled_ || !visible_) {
        return;
    }
    const int filled = std::clamp(pos_, 0, 100) * kWidth / 100;
    err_ << '\r' << '[' << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] "
         << label_ << "    " << std::flush;
    drawn_ = true;
}

void TerminalProgress::Erase() {
    if (enabled_ && drawn_) {
        err_ << '\r' << std::string(kWidth + 12, ' ') << '\r' << std::flush;
        drawn_ = false;
    }
}

}  // namespace verdanthos::cli
