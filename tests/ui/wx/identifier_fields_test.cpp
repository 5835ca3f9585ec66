// The identifier fields: what each text validates to, the warnings for refused ones,
// focus and selection after a refusal, and the typing limit.
#include "ui/wx/limited_edit.h"

#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "gui_test_support.h"
#include "res/resource.h"
#include "res/strings.h"
#include "session/backend.h"
#include "window_cases.h"

namespace verdanthos::ui {
namespace {

using namespace std::chrono_literals;
using test::ModalAnswerer;
using test::PumpUntil;
using test::SimulatedWindow;

// One answered warning box, copied out as UTF-8 text because the dialog itself is gone by the time
// a test looks at it.
struct Warning {
    std::string message;
    std::string caption;
    long style;
};

// Answers every warning with OK, unseen, and remembers it.
class WarningLog {
public:
    // The handler captures this, so the log must stay where it was built. It runs while the code
    // under test is blocked in the modal box, and its return value is what that box reports. A
    // dialog of another kind fails the test but is still answered, with Cancel, so the run does
    // not hang.
    WarningLog()
        : m_answerer([this](wxDialog* dialog) {
              auto* box = wxDynamicCast(dialog, wxMessageDialog);
              if (!box) {
                  ADD_FAILURE() << "unexpected modal dialog";
                  return wxID_CANCEL;
              }
              warnings.push_back({box->GetMessage().utf8_string(), box->GetCaption().utf8_string(),
                                  box->GetMessageDialogStyle()});
              return wxID_OK;
          }) {}
    std::vector<Warning> warnings;

private:
    // Declared after the warnings its handler writes to, so it is built after them and destroyed
    // before them.
    ModalAnswerer m_answerer;
};

class IdentifierFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in here makes the framework skip the test body, so tests may rely on the
        // finished scan.
        window_ = std::make_unique<SimulatedWindow>();
        // Shown, so focus can move; the start-up scan has validated the defaults by then.
        ASSERT_TRUE(window_->ShowAndWaitForStartUp());
    }
    CMyUsbHidTestAppDlg& dialog() { return window_->dialog(); }
    // The id must name a text control of the dialog: the cast gives null for anything else, and
    // the result is dereferenced unchecked.
    wxTextCtrl& Field(int id) { return *wxDynamicCast(dialog().FindWindow(id), wxTextCtrl); }

    std::unique_ptr<SimulatedWindow> window_;
};

class FieldRuleTest : public IdentifierFieldsTest,
                      public ::testing::WithParamInterface<cases::HexField> {};

TEST_P(FieldRuleTest, ValidatesAsTheConversionReadsIt) {
    const cases::HexField& c = GetParam();
    WarningLog log;
    Field(res::IDC_PVN).ChangeValue(wxString::FromUTF8(c.text));
    // Preset to a known value, so the table can also state what the target holds after a refusal.
    std::uint32_t target = cases::kPrevious;
    EXPECT_EQ(dialog().Controller().ValidateHexField(IdField::Pvn, res::kPvnWarning, &target),
              c.accepted);
    EXPECT_EQ(target, c.value);
    EXPECT_EQ(Field(res::IDC_PVN).GetValue().utf8_string(), c.shown);
    if (c.accepted) {
        EXPECT_TRUE(log.warnings.empty());
    } else {
        // Fatal, because the lines below index the first entry.
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_EQ(log.warnings[0].message, res::kPvnWarning);
        EXPECT_EQ(log.warnings[0].caption, wxTheApp->GetAppName().utf8_string());
        EXPECT_TRUE(log.warnings[0].style & wxICON_WARNING);
        EXPECT_TRUE(log.warnings[0].style & wxOK);
    }

    // The second call reads the text the first one left in the field, not the table's original
    // text, so its verdict has a column of its own. Whatever the verdict, the value must not move.
    std::uint32_t again = target;
    EXPECT_EQ(dialog().Controller().ValidateHexField(IdField::Pvn, res::kPvnWarning, &again),
              c.acceptedAgain);
    EXPECT_EQ(again, target);
}

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, FieldRuleTest, ::testing::ValuesIn(cases::kHexFields),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(IdentifierFieldsTest, StartUpValidatedTheDefaults) {
    EXPECT_EQ(dialog().Controller().GetIds().g_nVid, session::DefaultVid());
    EXPECT_EQ(dialog().Controller().GetIds().g_nPid, session::DefaultPid());
    // The text is read as hexadecimal: "0100" gives 0x100, which is 256.
    EXPECT_EQ(dialog().Controller().GetIds().g_nPvn, 0x100u);
    EXPECT_EQ(Field(res::IDC_VID).GetValue(), wxString(session::DefaultVidText()));
    EXPECT_EQ(Field(res::IDC_PID).GetValue(), wxString(session::DefaultPidText()));
    EXPECT_EQ(Field(res::IDC_PVN).GetValue(), "0100");
}

TEST_F(IdentifierFieldsTest, ThreeBadFieldsWarnThreeTimesInOrderAndKeepTheirValues) {
    const link::Identifiers before = dialog().Controller().GetIds();
    for (int id : {res::IDC_VID, res::IDC_PID, res::IDC_PVN}) {
        Field(id).ChangeValue("xyz");
    }
    WarningLog log;
    EXPECT_FALSE(dialog().Controller().ValidateIdFields());
    // Three entries show that a refusal does not stop the remaining fields from being checked.
    ASSERT_EQ(log.warnings.size(), 3u);
    EXPECT_EQ(log.warnings[0].message, res::kVidWarning);
    EXPECT_EQ(log.warnings[1].message, res::kPidWarning);
    EXPECT_EQ(log.warnings[2].message, res::kPvnWarning);
    EXPECT_EQ(dialog().Controller().GetIds().g_nVid, before.g_nVid);
    EXPECT_EQ(dialog().Controller().GetIds().g_nPid, before.g_nPid);
    EXPECT_EQ(dialog().Controller().GetIds().g_nPvn, before.g_nPvn);

    // The result is the last field's: a good PVN after two bad fields gives true.
    Field(res::IDC_PVN).ChangeValue("0200");
    // The log must still be in scope here, to answer the boxes for the two fields that stay bad.
    EXPECT_TRUE(dialog().Controller().ValidateIdFields());
    EXPECT_EQ(dialog().Controller().GetIds().g_nPvn, 0x200u);
}

TEST_F(IdentifierFieldsTest, RefusedFieldIsFocusedWithItsTextSelected) {
    WarningLog log;
    Field(res::IDC_PID).ChangeValue("12345");
    std::uint32_t target = 1;
    EXPECT_FALSE(dialog().Controller().ValidateHexField(IdField::Pid, "warning", &target));
    EXPECT_EQ(wxWindow::FindFocus(), &Field(res::IDC_PID));
    long from = -1;
    long to = -1;
    Field(res::IDC_PID).GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    // The end of a selection is exclusive, so 0 to 5 covers all five characters of "12345".
    EXPECT_EQ(to, 5);
}

TEST_F(IdentifierFieldsTest, ScansAskTheWindowThreadForTheFields) {
    // The bus re-enumerates the module: its arrival makes the session scan again, and
    // that scan reads the fields as they are now.
    Field(res::IDC_PVN).ChangeValue("7");
    window_->bus().Unplug("sim-usb-1");
    window_->bus().Plug("sim-usb-1");
    // The wait has to pump events: the scan needs this thread to read the fields, and a blocking
    // wait would hold it up.
    EXPECT_TRUE(PumpUntil([&] { return dialog().Controller().GetIds().g_nPvn == 7u; }));
    EXPECT_EQ(Field(res::IDC_PVN).GetValue(), "0007");
}

TEST_F(IdentifierFieldsTest, TypingStopsAtFourCharactersButTheProgramWritesMore) {
    wxTextCtrl& field = Field(res::IDC_VID);
    // The cast is unchecked and relies on the dialog having created this field as a CLimitedEdit.
    EXPECT_EQ(static_cast<CLimitedEdit&>(field).GetLimitText(), res::kIdFieldLimit);
    // The identifier fields start hidden, and a hidden control cannot take the focus.
    field.Show();
    field.ChangeValue("");
    dialog().Raise();  // what a window manager would do: give the window the keyboard
    ASSERT_TRUE(PumpUntil([&] { return dialog().IsActive(); }, 5s));
    field.SetFocus();
    // Simulated keys go to whatever has the keyboard, so typing waits until the window is active
    // and the field focused.
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == &field; }, 5s));
    wxUIActionSimulator keys;
    keys.Text("12345");
    EXPECT_TRUE(PumpUntil([&] { return field.GetValue() == "1234"; }, 5s)) << field.GetValue();

    // Eight characters stay whole, twice what typing allows, since the limit does not apply to
    // ChangeValue.
    field.ChangeValue("FFFFFFFF");
    EXPECT_EQ(field.GetValue(), "FFFFFFFF");
}

}  // namespace
}  // namespace verdanthos::ui
