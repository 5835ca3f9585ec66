#include "ui/hex_field_rule.h"

#include <cstddef>

#include "res/strings.h"
#include "update/hex_text.h"
#include "update/log_format.h"

namespace verdanthos::ui {
namespace {

// Characters as the user typed them, not bytes: the text is UTF-8. The Windows tool
// counted bytes of its ANSI code page (GBK: two for a Chinese character), so a text with
// characters beyond ASCII is judged differently here. Deliberately so: the fields are
// hidden and only ever hold what the program wrote, and counting characters keeps the
// length test the same as the typing limit, which counts characters too.
std::size_t CharacterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (const char c : utf8) {
        count += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u ? 1 : 0;
    }
    return count;
}

}  // namespace

HexFieldVerdict JudgeHexField(std::string_view text, std::uint32_t previous) {
    HexFieldVerdict verdict;
    verdict.value = previous;
    // The typing limit does not bind what the program wrote (FFFFFFFF after -1): the
    // length test refuses that here.
    if (CharacterCount(text) > static_cast<std::size_t>(res::kIdFieldLimit) ||
        ScanHex(text, verdict.value) == 0) {
        return verdict;
    }
    verdict.accepted = true;
    verdict.text = FormatNumber(static_cast<std::int32_t>(verdict.value), 16);
    return verdict;
}

}  // namespace verdanthos::ui
