// What an identifier field's text validates to: the "%x" conversion, the rule built on
// it, and the controller's validation of the fields through a view (rewrite, warning,
// focus).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller_harness.h"
#include "res/strings.h"
#include "ui/hex_field_rule.h"
#include "update/hex_text.h"

namespace verdanthos::ui {
namespace {

using test::ControllerHarness;

// One text and what the conversion must make of it.
struct ScanCase {
    const char* text;
    // 1 when a number was read, 0 when a character does not fit, -1 when the text ends before any
    // digit. So "0x" gives -1 but "0xG" gives 0.
    int result;
    std::uint32_t value;  // the value afterwards; it starts as 0xDEAD
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside ScanCase.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ScanHexTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanHexTest, ReadsLikeTheCLibrarysHexConversion) {
    const ScanCase& c = GetParam();
    // Starts from a number that no case converts to, so an untouched value shows.
    std::uint32_t value = 0xDEAD;
    EXPECT_EQ(ScanHex(c.text, value), c.result);
    EXPECT_EQ(value, c.value);
}

// A minus sign wraps modulo 2^32: "-0x10" is 2^32 - 16, or 0xFFFFFFF0. Reading stops at the first
// character that does not fit, so "12G" gives 0x12 and "0x0x1" gives 0, its second x ending the
// number. Blanks are skipped before the sign but not after it, which is why "- 5" fails.
INSTANTIATE_TEST_SUITE_P(Texts, ScanHexTest,
                         ::testing::Values(ScanCase{"0100", 1, 0x100}, ScanCase{"abc", 1, 0xABC},
                                           ScanCase{"0X1a", 1, 0x1A},
                                           ScanCase{" \t\n\v\f\r5", 1, 5}, ScanCase{"+ff", 1, 0xFF},
                                           ScanCase{"-1", 1, 0xFFFFFFFF},
                                           ScanCase{"-0x10", 1, 0xFFFFFFF0},
                                           ScanCase{"12G", 1, 0x12}, ScanCase{"0", 1, 0},
                                           ScanCase{"0x0x1", 1, 0}, ScanCase{"", -1, 0xDEAD},
                                           ScanCase{"   ", -1, 0xDEAD}, ScanCase{"-", -1, 0xDEAD},
                                           ScanCase{"0x", -1, 0xDEAD}, ScanCase{"xyz", 0, 0xDEAD},
                                           ScanCase{"0xG", 0, 0xDEAD}, ScanCase{"- 5", 0, 0xDEAD},
                                           ScanCase{"\xE5\xAE\x8B", 0, 0xDEAD}));

// Differs from every number the field texts convert to, so a kept value cannot pass for a
// converted one. It has four digits, so its own text is accepted again.
constexpr std::uint32_t kPrevious = 0x5A5A;

struct FieldCase {
    // Becomes part of the test's name: letters, digits and underscores only, and unique in the
    // suite.
    const char* name;
    const char* text;
    bool accepted;
    std::uint32_t value;  // the target afterwards; the previous one is kPrevious
    const char* shown;    // the field afterwards
    bool acceptedAgain;   // a second validation of what the field then shows
};

void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class HexFieldRuleTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(HexFieldRuleTest, JudgesTheTextAlone) {
    const FieldCase& c = GetParam();
    const HexFieldVerdict verdict = JudgeHexField(c.text, kPrevious);
    EXPECT_EQ(verdict.accepted, c.accepted);
    EXPECT_EQ(verdict.value, c.value);
    // For a refused text, shown holds what stays in the field, which the verdict is not asked for.
    if (c.accepted) {
        EXPECT_EQ(verdict.text, c.shown);
    }
}

// Runs the same cases through the controller, where a verdict turns into calls on the view.
TEST_P(HexFieldRuleTest, ControllerRewritesOrWarnsAndFocuses) {
    const FieldCase& c = GetParam();
    ControllerHarness h;
    h.view.fields[IdField::Pvn] = c.text;
    std::uint32_t target = kPrevious;

    EXPECT_EQ(h.controller->ValidateHexField(IdField::Pvn, res::kPvnWarning, &target), c.accepted);
    EXPECT_EQ(target, c.value);
    EXPECT_EQ(h.view.fields[IdField::Pvn], c.shown);
    // The whole call list is compared, so an accepted text must not warn and a refused one must
    // not be rewritten. The warning comes before the focus.
    if (c.accepted) {
        EXPECT_EQ(h.view.calls, std::vector<std::string>{"field Pvn " + std::string(c.shown)});
    } else {
        EXPECT_EQ(h.view.calls,
                  (std::vector<std::string>{"warn " + std::string(res::kPvnWarning), "focus Pvn"}));
    }

    // Validates what the field shows now, starting from the value just stored. Whether it is
    // accepted or refused, that value must not move.
    std::uint32_t again = target;
    EXPECT_EQ(h.controller->ValidateHexField(IdField::Pvn, res::kPvnWarning, &again),
              c.acceptedAgain);
    EXPECT_EQ(again, target);
}

// Accepted values are shown in upper case, padded to at least four digits, and more than four
// characters are refused. "-1" has two characters and passes, but is then shown as "FFFFFFFF",
// eight characters, so the second validation refuses it. A text that ends before any digit counts
// as accepted and brings back the previous value: "" becomes "5A5A".
INSTANTIATE_TEST_SUITE_P(
    Rules, HexFieldRuleTest,
    ::testing::Values(FieldCase{"default_version", "0100", true, 0x100, "0100", true},
                      FieldCase{"lower_case", "abc", true, 0xABC, "0ABC", true},
                      FieldCase{"prefix", "0x1A", true, 0x1A, "001A", true},
                      FieldCase{"leading_blank", " 5", true, 5, "0005", true},
                      FieldCase{"leading_digits_then_other", "12G", true, 0x12, "0012", true},
                      FieldCase{"zero", "0", true, 0, "0000", true},
                      FieldCase{"four_digits", "ffff", true, 0xFFFF, "FFFF", true},
                      FieldCase{"minus_one", "-1", true, 0xFFFFFFFF, "FFFFFFFF", false},
                      FieldCase{"empty_keeps_previous", "", true, kPrevious, "5A5A", true},
                      FieldCase{"blank_keeps_previous", "  ", true, kPrevious, "5A5A", true},
                      FieldCase{"sign_only_keeps_previous", "+", true, kPrevious, "5A5A", true},
                      FieldCase{"prefix_only_keeps_previous", "0X", true, kPrevious, "5A5A", true},
                      FieldCase{"not_hex", "xyz", false, kPrevious, "xyz", false},
                      FieldCase{"prefix_then_not_hex", "0xG", false, kPrevious, "0xG", false},
                      FieldCase{"too_long", "12345", false, kPrevious, "12345", false},
                      // Four characters, twelve bytes: counted as characters, then refused
                      // by the conversion.
                      FieldCase{"wide_characters", "宋体宋体", false, kPrevious, "宋体宋体", false},
                      FieldCase{"five_wide_characters", "1宋体宋体", false, kPrevious, "1宋体宋体",
                                false},
                      FieldCase{"digit_then_wide", "1宋体", true, 1, "0001", true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(WindowControllerFields, EveryFieldIsValidatedInOrderAndTheLastDecides) {
    ControllerHarness h;
    for (const IdField field : kIdFields) {
        h.view.fields[field] = "xyz";
    }
    // False because the PVN, validated last, is refused.
    EXPECT_FALSE(h.controller->ValidateIdFields());
    // A refused field does not stop the ones after it, so one pass can warn three times and the
    // focus ends on the last bad field.
    EXPECT_EQ(h.view.calls, (std::vector<std::string>{
                                "warn " + std::string(res::kVidWarning),
                                "focus Vid",
                                "warn " + std::string(res::kPidWarning),
                                "focus Pid",
                                "warn " + std::string(res::kPvnWarning),
                                "focus Pvn",
                            }));
    // Refused texts store nothing, so the identifiers keep the zeros they hold in this test.
    EXPECT_EQ(h.controller->GetIds().g_nVid, 0u);
    EXPECT_EQ(h.controller->GetIds().g_nPid, 0u);
    EXPECT_EQ(h.controller->GetIds().g_nPvn, 0u);

    // A good PVN after two bad fields gives true; each good field lands in its own value.
    h.view.calls.clear();
    // Vid still holds "xyz" from the loop above, so it warns again and its value stays 0 although
    // the result is now true.
    h.view.fields[IdField::Pid] = "7";
    h.view.fields[IdField::Pvn] = "0200";
    EXPECT_TRUE(h.controller->ValidateIdFields());
    EXPECT_EQ(h.view.calls, (std::vector<std::string>{
                                "warn " + std::string(res::kVidWarning),
                                "focus Vid",
                                "field Pid 0007",
                                "field Pvn 0200",
                            }));
    EXPECT_EQ(h.controller->GetIds().g_nVid, 0u);
    EXPECT_EQ(h.controller->GetIds().g_nPid, 7u);
    EXPECT_EQ(h.controller->GetIds().g_nPvn, 0x200u);
}

}  // namespace
}  // namespace verdanthos::ui
