// The log-line format and number formatting shared by every front-end.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace verdanthos {

// "HH:MM:SS", 24-hour, of the given local time.
std::string TimeText(const std::tm& localTime);
std::string CurrentTimeText();

// text, then " (HH:MM:SS)" when timeFlag is 1, then "\r\n" when lineBreakFlag is 1.
std::string FormatLogLine(std::string_view text, int timeFlag, int lineBreakFlag,
                          std::string_view timeText);

// Integer to text; radix 16 is zero-padded to at least four upper-case digits and
// negative values in a radix other than 10 are read as unsigned 32-bit.
std::string FormatNumber(std::int32_t value, int radix);

}  // namespace verdanthos
