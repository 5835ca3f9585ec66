// The log-line format and number formatting shared by every front-end.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace verdanthos {

// "HH:MM:SS", 24-hour, of the given local time.
std::string TimeText(const std::tm& localTime);

// text, then " (HH:MM:SS)" when timeFlag is 1, then the line end when lineBreakFlag is 1:
// "\r\n" in the window's log; a terminal on POSIX wants "\n".
std::string FormatLogLine(std::string_view text, int timeFlag, int lineBreakFlag,
                          std::string_view timeText, std::string_view lineEnd = "\r\n");

// Integer to text; radix 16 is zero-padded to at least four upper-case digits and
// negative values in a radix other than 10 are read as unsigned 32-bit.
std::string FormatNumber(std::int32_t value, int radix);

}  // namespace verdanthos
