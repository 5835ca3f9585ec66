/*
 * Scans hex text in one forward pass, stopping quietly at the first character that is no digit.
 */
#include "update/hex_text.h"

namespace verdanthos {

int ScanHex(std::string_view text, std::uint32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && IsCWhiteSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The prefix is consumed even when no digit follows: "0x" alone then gives -1, and "0xg" gives
    // 0.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
    }
    if (i == text.size()) {
        return -1;
    }
    if (HexDigitValue(text[i]) < 0) {
        return 0;
    }
    // Longer texts than the fields take wrap around; the fields never get that far.
    std::uint32_t result = 0;
    for (; i < text.size() && HexDigitValue(text[i]) >= 0; ++i) {
        result = result * 16u + static_cast<std::uint32_t>(HexDigitValue(text[i]));
    }
    // Unsigned subtraction wraps, so "-1" gives 0xFFFFFFFF.
    value = negative ? 0u - result : result;
    return 1;
}

}  // namespace verdanthos
