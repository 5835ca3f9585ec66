// Cases both windows (wx and Win32) must handle alike. Each toolkit's tests run them through
// a driver of its own: a real window, its own message boxes, its own way of dropping files.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

namespace verdanthos::ui::cases {

// An identifier field's text as the window validates it (the version field; the previous
// value is kPrevious).
struct HexField {
    const char* name;
    const char* text;
    bool accepted;
    std::uint32_t value;  // the target afterwards
    const char* shown;    // the field afterwards
    bool acceptedAgain;   // a second validation of what the field then shows
};

inline constexpr std::uint32_t kPrevious = 0x5A5A;

inline const std::vector<HexField> kHexFields = {
    {"default_version", "0100", true, 0x100, "0100", true},
    {"lower_case", "abc", true, 0xABC, "0ABC", true},
    {"prefix", "0x1A", true, 0x1A, "001A", true},
    {"leading_blank", " 5", true, 5, "0005", true},
    {"leading_digits_then_other", "12G", true, 0x12, "0012", true},
    {"zero", "0", true, 0, "0000", true},
    {"minus_one", "-1", true, 0xFFFFFFFF, "FFFFFFFF", false},
    {"empty_keeps_previous", "", true, kPrevious, "5A5A", true},
    {"blank_keeps_previous", "  ", true, kPrevious, "5A5A", true},
    {"sign_only_keeps_previous", "+", true, kPrevious, "5A5A", true},
    {"prefix_only_keeps_previous", "0X", true, kPrevious, "5A5A", true},
    {"not_hex", "xyz", false, kPrevious, "xyz", false},
    {"prefix_then_not_hex", "0xG", false, kPrevious, "0xG", false},
    {"too_long", "12345", false, kPrevious, "12345", false},
    {"wide_characters", "宋体", false, kPrevious, "宋体", false},
};

// Files dropped on the window: one .led file, any case, is chosen as Open would choose it.
struct Drop {
    const char* name;
    std::vector<const char*> names;  // dropped, in the test's directory
    bool taken;
};

inline const std::vector<Drop> kDrops = {
    {"led", {"Verdanthos_v2.led"}, true},
    {"upper_case_led", {"Verdanthos_V2.LED"}, true},
    {"not_led", {"Verdanthos_v2.txt"}, false},
    {"led_inside_the_name", {"Verdanthos_v2.led.txt"}, false},
    {"two_files", {"Verdanthos_a.led", "Verdanthos_b.led"}, false},
};

inline void PrintTo(const HexField& c, std::ostream* os) {
    *os << c.name;
}
inline void PrintTo(const Drop& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace verdanthos::ui::cases
