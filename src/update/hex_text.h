// Hexadecimal text as the C library's formatted input reads it: the character classes
// and the "%x" conversion.
#pragma once

#include <cstdint>
#include <string_view>

namespace verdanthos {

// The C locale's white space and nothing else: no byte of 0x80 or above counts.
constexpr bool IsCWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of a hexadecimal digit of either case, or -1.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads text the way the C library's "%x" conversion does: leading white space, an
// optional sign, an optional 0x or 0X prefix (a 0 followed by x belongs to the prefix),
// then hex digits of either case up to the first other character; a minus sign negates
// (two's complement). Gives 1 and writes value when it read at least one digit, -1
// when the text ended before the first digit (value untouched), and 0 when something
// else stood where the first digit should be (value untouched).
int ScanHex(std::string_view text, std::uint32_t& value);

}  // namespace verdanthos
