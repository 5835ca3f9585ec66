/*
 * Builds log lines and the time and number texts that go into them, using only the arguments
 * passed in.
 */
#include "update/log_format.h"

#include <cstdio>

namespace verdanthos {

std::string TimeText(const std::tm& localTime) {
    char text[16];
    // The remainders hold each field to two digits and perhaps a minus sign, so the text fits the
    // buffer whatever the fields hold.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", localTime.tm_hour % 100,
                  localTime.tm_min % 100, localTime.tm_sec % 100);
    return text;
}

std::string FormatLogLine(std::string_view text, int timeFlag, int lineBreakFlag,
                          std::string_view timeText, std::string_view lineEnd) {
    std::string line(text);
    if (timeFlag == 1) {
        line += " (";
        line += timeText;
        line += ')';
    }
    if (lineBreakFlag == 1) {
        line += lineEnd;
    }
    return line;
}

std::string FormatNumber(std::int32_t value, int radix) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // An unsupported radix gives an empty string.
    if (radix < 2 || radix > 16) {
        return {};
    }
    std::string text;
    const bool negative = radix == 10 && value < 0;
    // Negating as unsigned also works for the lowest value, -2147483648, whose magnitude does not
    // fit a signed 32-bit integer.
    std::uint32_t magnitude =
        negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    // Runs at least once, so that zero gives "0". Digits come lowest first, hence the insertion at
    // the front.
    do {
        text.insert(text.begin(), kDigits[magnitude % static_cast<std::uint32_t>(radix)]);
        magnitude /= static_cast<std::uint32_t>(radix);
    } while (magnitude != 0);
    if (negative) {
        text.insert(text.begin(), '-');
    }
    // 10 becomes "A" and then "000A".
    if (radix == 16 && text.size() < 4) {
        text.insert(0, 4 - text.size(), '0');
    }
    for (char& ch : text) {
        if (ch >= 'a' && ch <= 'f') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
    }
    return text;
}

}  // namespace verdanthos
