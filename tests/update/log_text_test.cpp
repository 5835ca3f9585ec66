#include "update/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace verdanthos {
namespace {

TEST(EscapeControls, WritesOutControlsAndLeavesEverythingElse) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"", ""},
        {"a\nb", "a\\nb"},
        {"\r\n", "\\r\\n"},
        {"\t", "\\t"},
        {std::string(1, '\0'), "\\x00"},
        {"\x1b[31m", "\\x1B[31m"},
        {"\x1f\x7f", "\\x1F\\x7F"},
        {"\\n", "\\n"},                                    // a backslash is left alone
        {"\xe4\xb8\xad\xc2\xa0", "\xe4\xb8\xad\xc2\xa0"},  // UTF-8 is left alone
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},          // its continuation bytes too
        // The C1 controls, U+0080 to U+009F (CSI, NEL), written as UTF-8 or as bare bytes.
        {"\xc2\x9b"
         "2J",
         "\\xC2\\x9B2J"},
        {"\xc2\x85", "\\xC2\\x85"},
        {"\xc2\x80\xc2\x9f", "\\xC2\\x80\\xC2\\x9F"},
        {"\x9b"
         "2J",
         "\\x9B2J"},
        // Bytes of broken UTF-8: the C1 range escaped wherever it stands, the rest as it is.
        {"\xe4\x9b", "\xe4\\x9B"},          // a lead byte cut short
        {"\xc0\x9b", "\xc0\\x9B"},          // an overlong form
        {"\xed\xa0\x80", "\xed\xa0\\x80"},  // a surrogate
        {"\xe4\xb8", "\xe4\xb8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(EscapeControls(c.text), c.shown);
    }
    // Alone, every printable ASCII byte and every byte from 0xA0 up stays as it is; every
    // byte from 0x80 to 0x9F is escaped.
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        if (byte == 0x7F) {
            continue;
        }
        const std::string one(1, static_cast<char>(byte));
        if (byte >= 0x80 && byte <= 0x9F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            EXPECT_EQ(EscapeControls(one), std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15])
                << byte;
        } else {
            EXPECT_EQ(EscapeControls(one), one) << byte;
        }
    }
}

}  // namespace
}  // namespace verdanthos
