#include "cli/terminal_progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"

namespace verdanthos::cli {

namespace {
constexpr int kMaxBar = 40;
constexpr int kMinBar = 10;
constexpr int kUnknownColumns = 80;
// Back to the row's start and the whole row cleared, however the terminal wrapped it.
constexpr const char* kClearRow = "\r\x1b[2K";

int Filled(int pos, int width) {
    return std::clamp(pos, 0, 100) * width / 100;
}

// What may be blanked on a terminal this wide without wrapping into the next row, after a
// window made narrower.
std::size_t Blankable(std::size_t drawn, int columns) {
    return columns > 1 ? std::min(drawn, static_cast<std::size_t>(columns - 1)) : drawn;
}
}  // namespace

TerminalProgress::TerminalProgress(std::ostream& err, bool enabled, std::function<int()> columns,
                                   std::optional<bool> clearLine)
    : err_(err),
      enabled_(enabled),
      columns_(columns ? std::move(columns) : [] { return platform::TerminalColumns(stderr); }),
      clearLine_(clearLine ? *clearLine : platform::TerminalClearsLines(stderr)) {}

std::string TerminalProgress::Render(int pos, const std::string& label, int columns) {
    if (columns <= 0) {
        columns = kUnknownColumns;
    }
    const int room = columns - 1;  // the last column stays free
    const std::string tail = label.empty() ? std::string() : " " + label;
    const int bar = std::min(kMaxBar, room - 2 - static_cast<int>(tail.size()));
    std::string line;
    if (bar >= kMinBar) {
        const int filled = Filled(pos, bar);
        line = "[" + std::string(filled, '#') + std::string(bar - filled, ' ') + "]" + tail;
    } else {
        line = label.empty() ? std::to_string(std::clamp(pos, 0, 100)) + "%" : label;
    }
    if (static_cast<int>(line.size()) > room) {
        line.resize(static_cast<std::size_t>(std::max(room, 0)));
    }
    return line;
}

void TerminalProgress::SetPos(int pos) {
    // Same rule as the window's bar: only a change of the filled width redraws (or of the
    // terminal's).
    const int before = Filled(pos_, kMaxBar);
    pos_ = pos;
    if (Filled(pos_, kMaxBar) != before || drawn_ == 0 || columns_() != lastColumns_) {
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

void TerminalProgress::Resized() {
    if (enabled_ && visible_ && drawn_ > 0) {
        Draw();
    }
}

void TerminalProgress::Draw() {
    if (!enabled_ || !visible_) {
        return;
    }
    lastColumns_ = columns_();
    const std::string line = Render(pos_, label_, lastColumns_);
    // The row cleared, then the line; one write.
    std::string out;
    if (clearLine_) {
        out = kClearRow + line;
    } else {
        // Spaces over what a longer line before left behind.
        out = "\r" + line;
        const std::size_t blank = Blankable(drawn_, lastColumns_);
        if (blank > line.size()) {
            out += std::string(blank - line.size(), ' ') + "\r" + line;
        }
    }
    err_ << out << std::flush;
    drawn_ = line.size();
}

void TerminalProgress::Erase() {
    if (enabled_ && drawn_ > 0) {
        err_ << (clearLine_ ? std::string(kClearRow)
                            : "\r" + std::string(Blankable(drawn_, columns_()), ' ') + "\r")
             << std::flush;
        drawn_ = 0;
    }
}

}  // namespace verdanthos::cli
