// The identifier fields on Windows: what the field rule makes of each text, and a refused
// field's Chinese warning in a message box with the program's title, then the focus on the
// field with its text selected.
#include <gtest/gtest.h>

#include <string>

#include "platform/wide_text.h"
#include "res/resource.h"
#include "ui/id_field.h"
#include "ui/win32/app_title.h"
#include "window_cases.h"
#include "window_test_support.h"

namespace verdanthos::ui {
namespace {

using test::MessageBoxAnswerer;
using test::SimulatedWindow;

struct FieldCase {
    const char* name;
    IdField field;
};

// GoogleTest finds this by argument-dependent lookup, so a failure names the case instead of
// dumping the struct's bytes.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedFieldTest : public ::testing::TestWithParam<FieldCase> {};

// One field is refused while the other two keep their start-up texts, so exactly one box is
// expected.
TEST_P(RefusedFieldTest, WarnsInItsOwnWordsAndSelectsTheField) {
    SimulatedWindow window;
    ASSERT_TRUE(window.CreateAndWaitForStartUp());
    ASSERT_TRUE(window.WaitSessionIdle());
    const IdField field = GetParam().field;
    window.dialog().SetFieldText(field, "xyz");
    // A copy, taken before validation, so the comparison at the end sees only what validation
    // changed.
    const link::Identifiers before = window.dialog().Controller().GetIds();

    // A message box does not return until it is answered, so the answerer has to be in place
    // before the validation that opens it.
    MessageBoxAnswerer answerer(window.hwnd());
    window.dialog().Controller().ValidateIdFields();

    ASSERT_EQ(answerer.Boxes().size(), 1u) << "only the refused field warns";
    EXPECT_EQ(answerer.Boxes()[0].text, Warning(field));
    EXPECT_EQ(answerer.Boxes()[0].caption, platform::ToUtf8(ApplicationTitle()));
    EXPECT_EQ(platform::ToUtf8(ApplicationTitle()), "win32_window_tests");
    HWND edit = GetDlgItem(window.hwnd(), ControlId(field));
    EXPECT_EQ(GetFocus(), edit);
    // Both start at values the checks reject, so a message that fills in nothing cannot pass.
    DWORD start = 1;
    DWORD end = 0;
    // The end is the position after the last selected character: all of "xyz" gives 0 and 3.
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 3u);
    // A refusal must leave all three identifiers as they were, not only the refused one.
    const link::Identifiers& after = window.dialog().Controller().GetIds();
    EXPECT_EQ(after.g_nVid, before.g_nVid);
    EXPECT_EQ(after.g_nPid, before.g_nPid);
    EXPECT_EQ(after.g_nPvn, before.g_nPvn);
}

INSTANTIATE_TEST_SUITE_P(Fields, RefusedFieldTest,
                         ::testing::Values(FieldCase{"vid", IdField::Vid},
                                           FieldCase{"pid", IdField::Pid},
                                           FieldCase{"pvn", IdField::Pvn}),
                         [](const auto& param) { return std::string(param.param.name); });

// The rule's cases, as the wx window runs them too: one window for the whole table.
TEST(FieldRule, ValidatesAsTheConversionReadsIt) {
    SimulatedWindow window;
    ASSERT_TRUE(window.CreateAndWaitForStartUp());
    ASSERT_TRUE(window.WaitSessionIdle());
    for (const cases::HexField& c : cases::kHexFields) {
        SCOPED_TRACE(c.name);
        window.dialog().SetFieldText(IdField::Pvn, c.text);
        // A fresh answerer for each row keeps earlier boxes out of the count. It stays in scope
        // for the second call too, whose box, if one opens, must also be answered.
        MessageBoxAnswerer answerer(window.hwnd());
        // Seeded with a known value, so that c.value can tell a target that was written from one
        // left alone.
        std::uint32_t target = cases::kPrevious;
        EXPECT_EQ(window.dialog().Controller().ValidateHexField(IdField::Pvn, Warning(IdField::Pvn),
                                                                &target),
                  c.accepted);
        EXPECT_EQ(target, c.value);
        EXPECT_EQ(window.dialog().GetFieldText(IdField::Pvn), c.shown);
        if (c.accepted) {
            EXPECT_TRUE(answerer.Boxes().empty());
        } else {
            ASSERT_EQ(answerer.Boxes().size(), 1u);
            EXPECT_EQ(answerer.Boxes()[0].text, Warning(IdField::Pvn));
        }
        // The second call reads whatever text the first left in the field, which is c.shown rather
        // than c.text, so its verdict may differ. Accepted or not, it must not move the value.
        std::uint32_t again = target;
        EXPECT_EQ(window.dialog().Controller().ValidateHexField(IdField::Pvn, Warning(IdField::Pvn),
                                                                &again),
                  c.acceptedAgain);
        EXPECT_EQ(again, target);
    }
}

}  // namespace
}  // namespace verdanthos::ui
