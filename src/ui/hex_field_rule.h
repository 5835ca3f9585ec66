// What an identifier field's text validates to: pure rules, no window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace verdanthos::ui {

struct HexFieldVerdict {
    bool accepted = false;
    std::uint32_t value = 0;  // what the target holds afterwards
    std::string text;         // what the field shows afterwards, when accepted
};

// Text of at most the field's limit in characters that the "%x" conversion does not
// refuse is accepted: its value, or the previous one when it held no digit, written
// back as four or more upper-case hex digits. Anything else is refused and the target
// keeps the previous value.
HexFieldVerdict JudgeHexField(std::string_view text, std::uint32_t previous);

}  // namespace verdanthos::ui
