// Dialog template 102 as the window builds it: every control's ID, kind, text, place in
// dialog units, styles and tab order, and the hidden identifier fields; the log pane in
// whole lines, and the modal frame, which cannot be resized.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <utility>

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

// In creation order, which is the tab order of those with a tab stop.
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
    EXPECT_FALSE(dialog.HasFlag(wxMINIMIZE_BOX) || dialog.HasFlag(wxMAXIMIZE_BOX));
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
        const wxSize size = dialog.ConvertDialogToPixels(wxSize(want.cx, want.cy));
        if (want.id == res::IDC_LOG) {
            // Whole lines: the nearest height that holds them.
            EXPECT_EQ(child->GetSize().x, size.x);
            EXPECT_LE(std::abs(child->GetSize().y - size.y), child->GetCharHeight() / 2 + 1);
        } else {
            EXPECT_EQ(child->GetSize(), size);
        }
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
    // Tab stops: Open and Update; Exit has none.
    for (const auto& [button, tabStop] : {std::pair{1022, true}, {1025, true}, {1023, false}}) {
        EXPECT_EQ(dialog.FindWindow(button)->AcceptsFocusFromKeyboard(), tabStop) << button;
    }
}

TEST(MainDialogLayout, FocusStartsOnOpenAndTabCyclesOpenLogAndUpdate) {
    SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    // Xvfb has no window manager to activate the window; this does what one would.
    dialog.Raise();
    ASSERT_TRUE(PumpUntil([&] { return dialog.IsActive(); }, 5s));
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == dialog.FindWindow(1022); }, 2s))
        << "focus on " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : 0);

    // Exit, without a tab stop, is never reached; Shift+Tab goes the other way round.
    wxUIActionSimulator keys;
    const std::pair<int, int> steps[] = {{1030, wxMOD_NONE},  {1025, wxMOD_NONE},
                                         {1022, wxMOD_NONE},  {1030, wxMOD_NONE},
                                         {1022, wxMOD_SHIFT}, {1025, wxMOD_SHIFT}};
    for (const auto& step : steps) {
        const int next = step.first;  // a plain copy: lambdas may not capture a binding (clang)
        keys.Char(WXK_TAB, step.second);
        EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == dialog.FindWindow(next); }, 2s))
            << "expected " << next << ", focus on "
            << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : 0);
    }
}

// The log pane at the template's size, to the pixel (462 x 66 at base units of 7 x 15),
// not trimmed to whole lines: the text view keeps the part below its last whole line.
TEST(MainDialogLayout, TheLogPaneKeepsTheTemplatesHeight) {
    SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    wxWindow* log = dialog.FindWindow(res::IDC_LOG);
    EXPECT_EQ(log->GetSize(), dialog.ConvertDialogToPixels(wxSize(264, 35)));
    const wxSize base = dialog.ConvertDialogToPixels(wxSize(4, 8));
    if (base == wxSize(7, 15)) {
        EXPECT_EQ(log->GetSize(), wxSize(462, 66));
    }
}

// The window fits the screen: where it would not at the template's font (a large scale on
// a small screen: the suite runs this again with GDK_SCALE=2 on 800 x 600), the dialog
// units are made smaller, with the font, rather than the window cut off; every button's
// text still fits its button.
TEST(MainDialogLayout, TheWindowFitsTheScreen) {
    SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    const wxRect area = wxDisplay(0u).GetClientArea();
    const wxRect placed = dialog.GetScreenRect();
    EXPECT_LE(placed.width, area.width) << "screen " << area.width << "x" << area.height;
    EXPECT_LE(placed.height, area.height);
    EXPECT_EQ(dialog.GetClientSize(), dialog.ConvertDialogToPixels(wxSize(284, 96)))
        << "in the template's proportions";
    for (const int id : {res::IDC_OPEN, res::IDC_UPDATE, res::IDC_EXIT}) {
        wxWindow* button = dialog.FindWindow(id);
        EXPECT_LT(button->GetTextExtent(button->GetLabel()).x, button->GetSize().x)
            << button->GetLabel();
        EXPECT_LE(button->GetScreenRect().GetRight(), area.GetRight()) << button->GetLabel();
    }
    if (dialog.GetFont().GetPointSize() != 9) {
        // Made smaller only where the template's font would not fit.
        wxFont font = dialog.GetFont();
        font.SetPointSize(9);
        dialog.SetFont(font);
        const wxSize full = dialog.ConvertDialogToPixels(wxSize(284, 96));
        EXPECT_TRUE(full.x > area.width || full.y > area.height)
            << full.x << "x" << full.y << " would have fitted";
    }
}

// The template's modal frame: no sizing border, and GTK is told the window keeps its size.
TEST(MainDialogLayout, TheFrameIsNotResizable) {
    SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    EXPECT_FALSE(dialog.HasFlag(wxRESIZE_BORDER));
    // GTK is loaded with the toolkit; its headers are not needed for one query.
    using GetResizable = int (*)(void* window);
    const auto getResizable =
        reinterpret_cast<GetResizable>(dlsym(RTLD_DEFAULT, "gtk_window_get_resizable"));
    ASSERT_NE(getResizable, nullptr);
    EXPECT_EQ(getResizable(dialog.GetHandle()), 0);
}

// The log scrolled to its end: the top line is whole.
TEST(MainDialogLayout, TheTopLineIsWholeOnceTheLogScrolls) {
    SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    auto* log = wxDynamicCast(dialog.FindWindow(res::IDC_LOG), wxTextCtrl);
    for (int i = 0; i < 40; ++i) {
        dialog.AppendLogText("Downloading... (12:34:56)\r\n");
    }
    const auto lineTop = [&](wxPoint at) {
        long pos = 0;
        log->HitTest(at, &pos);
        return log->PositionToCoords(pos).y;
    };
    const int lineHeight = log->PositionToCoords(log->XYToPosition(0, 1)).y -
                           log->PositionToCoords(log->XYToPosition(0, 0)).y;
    ASSERT_GT(lineHeight, 0);
    // Scrolled to the end: the last line sits on the bottom edge.
    ASSERT_TRUE(PumpUntil(
        [&] {
            const int lastTop = log->PositionToCoords(log->GetLastPosition()).y;
            return lastTop > 0 && lastTop + lineHeight <= log->GetSize().y &&
                   lastTop + 2 * lineHeight > log->GetSize().y;
        },
        5s));
    EXPECT_EQ(lineTop(wxPoint(1, 1)), 0) << "the top line is cut; line height " << lineHeight
                                         << ", pane height " << log->GetSize().y;
}

}  // namespace
}  // namespace verdanthos::ui
