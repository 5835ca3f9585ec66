// Dialog template 102 as the window builds it: every control's ID, kind, text, place in
// dialog units, styles and tab order, and the hidden identifier fields.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "gui_test_support.h"
#include "res/resource.h"

namespace verdanthos::ui {
namespace {

using test::PumpUntil;
using test::SimulatedWindow;
using namespace std::chrono_literals;

enum class Kind { Button, Edit, Label, Progress };

struct Expected {
    int id;
    Kind kind;
    const char* text;
    int x, y, cx, cy;
    bool hidden;
};

// In creation order, which is the tab order.
const Expected kControls[] = {
    {1023, Kind::Button, "Exit", 201, 7, 48, 21, false},
    {1022, Kind::Button, "Open", 33, 7, 54, 22, false},
    {1030, Kind::Edit, "", 13, 36, 264, 35, false},
    {1001, Kind::Edit, "", 53, 29, 28, 12, true},
    {1002, Kind::Edit, "", 137, 29, 27, 12, true},
    {1021, Kind::Edit, "", 220, 29, 27, 12, true},
    {wxID_STATIC, Kind::Label, "VID:", 35, 30, 16, 12, true},
    {wxID_STATIC, Kind::Label, "PID:", 121, 29, 17, 12, true},
    {wxID_STATIC, Kind::Label, "PVN:", 203, 29, 17, 12, true},
    {1024, Kind::Progress, "", 7, 77, 265, 16, false},
    {1025, Kind::Button, "Update", 121, 7, 46, 21, false},
};

bool IsKind(wxWindow* window, Kind kind) {
    switch (kind) {
        case Kind::Button:
            return wxDynamicCast(window, wxButton) != nullptr;
        case Kind::Edit:
            return wxDynamicCast(window, wxTextCtrl) != nullptr;
        case Kind::Label:
            return wxDynamicCast(window, wxStaticText) != nullptr;
        case Kind::Progress:
            return dynamic_cast<CTextProgressCtrl*>(window) != nullptr;
    }
    return false;
}

TEST(MainDialogLayout, TemplateInDialogUnits) {
    SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    EXPECT_EQ(dialog.GetTitle(), "Verdantho-USB Update V1.0");
    EXPECT_EQ(dialog.GetClientSize(), dialog.ConvertDialogToPixels(wxSize(284, 96)));
    EXPECT_FALSE(dialog.HasFlag(wxMINIMIZE_BOX) || dialog.HasFlag(wxMAXIMIZE_BOX) ||
                 dialog.HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(dialog.HasFlag(wxCAPTION) && dialog.HasFlag(wxSYSTEM_MENU));
    EXPECT_EQ(dialog.GetFont().GetPointSize(), 9);
    EXPECT_TRUE(dialog.GetIcon().IsOk());

    const wxWindowList& children = dialog.GetChildren();
    ASSERT_EQ(children.size(), std::size(kControls));
    std::size_t index = 0;
    for (wxWindow* child : children) {
        const Expected& want = kControls[index++];
        SCOPED_TRACE(::testing::Message() << "control " << index << " (" << want.text << ")");
        EXPECT_EQ(child->GetId(), want.id);
        EXPECT_TRUE(IsKind(child, want.kind));
        if (want.kind != Kind::Progress) {
            EXPECT_EQ(child->GetLabel(), want.text);
        }
        EXPECT_EQ(child->GetPosition(), dialog.ConvertDialogToPixels(wxPoint(want.x, want.y)));
        EXPECT_EQ(child->GetSize(), dialog.ConvertDialogToPixels(wxSize(want.cx, want.cy)));
        EXPECT_EQ(child->IsShown(), !want.hidden);
    }

    auto* log = wxDynamicCast(dialog.FindWindow(1030), wxTextCtrl);
    EXPECT_TRUE(log->IsMultiLine());
    EXPECT_FALSE(log->IsEditable());
    EXPECT_TRUE(log->HasFlag(wxVSCROLL));
    for (int field : {1001, 1002, 1021}) {
        EXPECT_TRUE(wxDynamicCast(dialog.FindWindow(field), wxTextCtrl)->IsSingleLine());
    }
    EXPECT_EQ(dialog.m_progress.GetName(), "Progress1");
    EXPECT_TRUE(dialog.m_progress.HasFlag(wxBORDER_SIMPLE));
    EXPECT_FALSE(dialog.FindWindow(1023)->AcceptsFocusFromKeyboard()) << "Exit is no tab stop";
}

TEST(MainDialogLayout, FocusStartsOnOpenAndTabCyclesOpenLogUpdate) {
    SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    // Xvfb has no window manager to activate the window; this does what one would.
    dialog.Raise();
    ASSERT_TRUE(PumpUntil([&] { return dialog.IsActive(); }, 5s));
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == dialog.FindWindow(1022); }, 2s))
        << "focus on " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : 0);

    wxUIActionSimulator keys;
    for (int next : {1030, 1025, 1022, 1030}) {
        keys.Char(WXK_TAB);
        EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == dialog.FindWindow(next); }, 2s))
            << "expected " << next << ", focus on "
            << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : 0);
    }
}

}  // namespace
}  // namespace verdanthos::ui
