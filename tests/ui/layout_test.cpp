// Dialog template 102 as the window builds it: every control's ID, kind, text, place in
// dialog units, styles and tab order, and the hidden identifier fields; the log pane in
// whole lines, and what grows when the window does.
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
    EXPECT_FALSE(dialog.HasFlag(wxMINIMIZE_BOX) || dialog.HasFlag(wxMAXIMIZE_BOX));
    EXPECT_TRUE(dialog.HasFlag(wxRESIZE_BORDER));
    EXPECT_EQ(dialog.GetMinClientSize(), dialog.GetClientSize()) << "it grows, never shrinks";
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
    for (int button : {1022, 1025, 1023}) {
        EXPECT_TRUE(dialog.FindWindow(button)->AcceptsFocusFromKeyboard()) << button;
    }
}

TEST(MainDialogLayout, FocusStartsOnOpenAndTabReachesEveryButton) {
    SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    // Xvfb has no window manager to activate the window; this does what one would.
    dialog.Raise();
    ASSERT_TRUE(PumpUntil([&] { return dialog.IsActive(); }, 5s));
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == dialog.FindWindow(1022); }, 2s))
        << "focus on " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : 0);

    wxUIActionSimulator keys;
    // Exit, first in the template, comes round after Update.
    for (int next : {1030, 1025, 1023, 1022, 1030}) {
        keys.Char(WXK_TAB);
        EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == dialog.FindWindow(next); }, 2s))
            << "expected " << next << ", focus on "
            << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : 0);
    }
}

struct Rects {
    wxRect open, update, exit, log, bar;
};

Rects RectsOf(CMyUsbHidTestAppDlg& dialog) {
    return {dialog.FindWindow(1022)->GetRect(), dialog.FindWindow(1025)->GetRect(),
            dialog.FindWindow(1023)->GetRect(), dialog.FindWindow(1030)->GetRect(),
            dialog.m_progress.GetRect()};
}

TEST(MainDialogLayout, GrowingTheWindowGrowsLogAndBarAndKeepsTheButtons) {
    SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    const wxSize start = dialog.GetClientSize();
    const Rects before = RectsOf(dialog);
    const int lineHeight = dialog.FindWindow(1030)->GetCharHeight();

    const wxSize grow(200, 150);
    dialog.SetClientSize(start + grow);
    ASSERT_TRUE(PumpUntil([&] { return RectsOf(dialog).bar.y != before.bar.y; }, 5s));
    const Rects after = RectsOf(dialog);
    EXPECT_EQ(after.open, before.open);
    EXPECT_EQ(after.update, before.update);
    EXPECT_EQ(after.exit, before.exit);
    // The bar keeps its place above the bottom edge and takes the whole new width.
    EXPECT_EQ(after.bar, wxRect(before.bar.x, before.bar.y + grow.y, before.bar.width + grow.x,
                                before.bar.height));
    // The log pane takes the new width, and of the new height as many whole lines as fit.
    EXPECT_EQ(after.log.GetTopLeft(), before.log.GetTopLeft());
    EXPECT_EQ(after.log.width, before.log.width + grow.x);
    EXPECT_EQ(after.log.height - before.log.height, grow.y / lineHeight * lineHeight);
    EXPECT_LT(after.log.GetBottom(), after.bar.GetTop());

    // Back to the start size, back to the start layout; smaller is refused.
    dialog.SetClientSize(start);
    ASSERT_TRUE(PumpUntil([&] { return RectsOf(dialog).bar == before.bar; }, 5s));
    EXPECT_EQ(RectsOf(dialog).log, before.log);
    EXPECT_EQ(dialog.GetMinClientSize(), start);
}

// The log scrolled to its end, at the start size and grown: the top line is whole.
class LogLinesTest : public ::testing::TestWithParam<int> {};

TEST_P(LogLinesTest, TheTopLineIsWholeOnceTheLogScrolls) {
    SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    dialog.SetClientSize(dialog.GetClientSize() + wxSize(0, GetParam()));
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

INSTANTIATE_TEST_SUITE_P(Heights, LogLinesTest, ::testing::Values(0, 37, 100),
                         [](const auto& param) { return "grown_" + std::to_string(param.param); });

}  // namespace
}  // namespace verdanthos::ui
