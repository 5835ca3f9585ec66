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
        {"\xe4\xb8\xad\xc2\x85", "\xe4\xb8\xad\xc2\x85"},  // UTF-8 is left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(EscapeControls(c.text), c.shown);
    }
    // Every printable ASCII byte and every byte from 0x80 up stays as it is.
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        if (byte == 0x7F) {
            continue;
        }
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(EscapeControls(one), one) << byte;
    }
}

}  // namespace
}  // namespace verdanthos
