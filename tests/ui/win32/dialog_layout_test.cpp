// Dialog template 102 as the resource script builds it, checked against the layout every
// front-end shares (res/dialog_layout.h): positions in dialog units, kinds, styles, texts
// and tab order of every control, the hidden identifier fields after start-up, the
// caption, font and modal frame (it cannot be resized), the icon, the string table and the
// item appended to the system menu, which does nothing of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wide_text.h"
#include "res/dialog_layout.h"
#include "res/resource.h"
#include "res/strings.h"
#include "session/backend.h"
#include "ui/id_field.h"
#include "window_test_support.h"

// windows.h names LoadStringA so; the string table's own LoadString is meant here.
#undef LoadString

namespace verdanthos::ui {
namespace {

using namespace std::chrono_literals;
using test::SimulatedWindow;
using test::WindowTextOf;

class DialogLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(window_.CreateAndWaitForStartUp()); }

    HWND dialog() const { return window_.hwnd(); }
    HWND Item(int id) const { return GetDlgItem(dialog(), id); }

    // The template's rectangle in pixels of this dialog's client area. Like the dialog
    // manager, it converts the origin and the size each on its own, so the far edge may
    // differ by a pixel from converting it as a point.
    RECT Pixels(const res::DialogRect& rect) const {
        RECT origin{rect.x, rect.y, rect.cx, rect.cy};
        MapDialogRect(dialog(), &origin);
        return RECT{origin.left, origin.top, origin.left + origin.right,
                    origin.top + origin.bottom};
    }
    // Where the control stands, in the dialog's client coordinates.
    RECT Placed(HWND control) const {
        RECT rect{};
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, dialog(), reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    // The dialog's children in creation order (the template's order).
    std::vector<HWND> Children() const {
        std::vector<HWND> children;
        for (HWND child = GetWindow(dialog(), GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            children.push_back(child);
        }
        return children;
    }

    SimulatedWindow window_;
};

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

const wchar_t* ExpectedClass(res::ControlKind kind) {
    switch (kind) {
        case res::ControlKind::PushButton:
            return L"Button";
        case res::ControlKind::Edit:
            return L"Edit";
        case res::ControlKind::Label:
            return L"Static";
        case res::ControlKind::ProgressBar:
            return L"msctls_progress32";
    }
    return L"";
}

bool Has(LONG_PTR style, LONG_PTR bits) {
    return (style & bits) == bits;
}

TEST_F(DialogLayoutTest, EveryControlStandsWhereTheTemplatePutsItWithItsStyles) {
    const std::vector<HWND> children = Children();
    ASSERT_EQ(children.size(), res::kMainDialogControls.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        const res::ControlTemplate& control = res::kMainDialogControls[i];
        HWND child = children[i];
        SCOPED_TRACE("control " + std::to_string(i) + " (" + std::string(control.text) + ", id " +
                     std::to_string(control.id) + ")");
        EXPECT_EQ(static_cast<int>(static_cast<short>(GetDlgCtrlID(child))), control.id);
        EXPECT_EQ(ClassOf(child), ExpectedClass(control.kind));

        const RECT expected = Pixels(control.rect);
        const RECT placed = Placed(child);
        EXPECT_EQ(placed.left, expected.left);
        EXPECT_EQ(placed.top, expected.top);
        EXPECT_EQ(placed.right, expected.right);
        EXPECT_EQ(placed.bottom, expected.bottom);

        const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
        const LONG_PTR exStyle = GetWindowLongPtrW(child, GWL_EXSTYLE);
        EXPECT_EQ(Has(style, WS_TABSTOP), (control.style & res::kTabStop) != 0);
        // The start-up sequence hides the bar until a download begins.
        const bool shown =
            (control.style & res::kHidden) == 0 && control.kind != res::ControlKind::ProgressBar;
        EXPECT_EQ(Has(style, WS_VISIBLE), shown);
        // A dialog draws a bordered control with a sunken edge instead, and the progress
        // bar turns that into a static edge.
        EXPECT_EQ(Has(style, WS_BORDER) || Has(exStyle, WS_EX_CLIENTEDGE) ||
                      Has(exStyle, WS_EX_STATICEDGE),
                  (control.style & res::kBorder) != 0);
        EXPECT_EQ(Has(style, WS_VSCROLL), (control.style & res::kVScroll) != 0);
        if (control.kind == res::ControlKind::Edit) {
            EXPECT_EQ(Has(style, ES_MULTILINE), (control.style & res::kMultiLine) != 0);
            EXPECT_EQ(Has(style, ES_READONLY), (control.style & res::kReadOnly) != 0);
            EXPECT_EQ(Has(style, ES_AUTOVSCROLL), (control.style & res::kAutoVScroll) != 0);
            EXPECT_EQ(Has(style, ES_AUTOHSCROLL), (control.style & res::kAutoHScroll) != 0);
            EXPECT_EQ(Has(style, ES_WANTRETURN), (control.style & res::kWantReturn) != 0);
        }
        if (control.kind == res::ControlKind::ProgressBar) {
            EXPECT_EQ(Has(style, PBS_SMOOTH), (control.style & res::kSmooth) != 0);
            // The template's "Progress1" is never the bar's label: it starts empty.
            EXPECT_EQ(WindowTextOf(child), L"");
        } else if (control.kind != res::ControlKind::Edit) {
            EXPECT_EQ(platform::ToUtf8(WindowTextOf(child)), control.text);
        }
    }
}

TEST_F(DialogLayoutTest, TheDialogHasTheTemplatesSizeCaptionFontAndFrame) {
    const res::DialogTemplate& layout = res::kMainDialog;
    RECT client{};
    GetClientRect(dialog(), &client);
    const RECT expected = Pixels(layout.size);
    EXPECT_EQ(client.right - client.left, expected.right - expected.left);
    EXPECT_EQ(client.bottom - client.top, expected.bottom - expected.top);
    EXPECT_EQ(platform::ToUtf8(WindowTextOf(dialog())), layout.caption);

    const LONG_PTR style = GetWindowLongPtrW(dialog(), GWL_STYLE);
    EXPECT_TRUE(Has(style, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME));
    EXPECT_FALSE(Has(style, WS_MINIMIZEBOX));
    EXPECT_FALSE(Has(style, WS_MAXIMIZEBOX));
    EXPECT_FALSE(Has(style, WS_THICKFRAME)) << "a modal frame, no sizing border";
    EXPECT_TRUE(Has(GetWindowLongPtrW(dialog(), GWL_EXSTYLE), WS_EX_APPWINDOW));

    LOGFONTW font{};
    auto* handle = reinterpret_cast<HFONT>(SendMessageW(dialog(), WM_GETFONT, 0, 0));
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(GetObjectW(handle, sizeof(font), &font), 0);
    EXPECT_EQ(platform::ToUtf8(font.lfFaceName), layout.fontFace);
    EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(font.lfHeight, -MulDiv(layout.fontPoints, GetDeviceCaps(screen, LOGPIXELSY), 72));
    ReleaseDC(nullptr, screen);
}

TEST_F(DialogLayoutTest, TabCyclesOpenLogAndUpdateFromTheFocusOnOpen) {
    HWND open = Item(res::IDC_OPEN);
    HWND update = Item(res::IDC_UPDATE);
    EXPECT_EQ(GetFocus(), open) << "the dialog opens with the focus on Open";
    // Exit has no tab stop: it is never reached.
    const std::vector<HWND> cycle = {open, Item(res::IDC_LOG), update, open};
    for (std::size_t i = 0; i + 1 < cycle.size(); ++i) {
        EXPECT_EQ(GetNextDlgTabItem(dialog(), cycle[i], FALSE), cycle[i + 1]) << "step " << i;
    }
    EXPECT_EQ(GetNextDlgTabItem(dialog(), open, TRUE), update) << "Shift+Tab";
    // What the dialog manager does with the Tab key.
    SendMessageW(dialog(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(update), TRUE);
    SendMessageW(dialog(), WM_NEXTDLGCTL, 0, FALSE);
    EXPECT_EQ(GetFocus(), open) << "Tab from Update";
}

TEST_F(DialogLayoutTest, NoEdgeOrCornerOfTheFrameSizesTheWindow) {
    RECT window{};
    GetWindowRect(dialog(), &window);
    const LONG midX = (window.left + window.right) / 2;
    const LONG midY = (window.top + window.bottom) / 2;
    const POINT edges[] = {{window.left, window.top},      {midX, window.top},
                           {window.right - 1, window.top}, {window.left, midY},
                           {window.right - 1, midY},       {window.left, window.bottom - 1},
                           {midX, window.bottom - 1},      {window.right - 1, window.bottom - 1}};
    for (const POINT& at : edges) {
        const LRESULT hit = SendMessageW(dialog(), WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
        EXPECT_FALSE(hit >= HTLEFT && hit <= HTBOTTOMRIGHT)
            << "hit " << hit << " at " << at.x << "," << at.y;
    }
}

TEST_F(DialogLayoutTest, TheHiddenIdentifierFieldsHoldTheDefaultsLimitedToFourCharacters) {
    const std::string defaults[] = {session::DefaultVidText(), session::DefaultPidText(),
                                    std::string(res::kDefaultPvn)};
    for (std::size_t i = 0; i < std::size(kIdFields); ++i) {
        HWND field = Item(ControlId(kIdFields[i]));
        SCOPED_TRACE(defaults[i]);
        EXPECT_FALSE(IsWindowVisible(field));
        EXPECT_EQ(platform::ToUtf8(WindowTextOf(field)), defaults[i]);
        EXPECT_EQ(SendMessageW(field, EM_GETLIMITTEXT, 0, 0), res::kIdFieldLimit);
    }
    // What the program writes is not bound by the limit; the rule refuses it later.
    window_.dialog().SetFieldText(IdField::Vid, "12345");
    EXPECT_EQ(platform::ToUtf8(WindowTextOf(Item(res::IDC_VID))), "12345");
}

TEST_F(DialogLayoutTest, TheSystemMenuEndsWithTheItemFromTheStringTable) {
    const wchar_t* text = nullptr;
    const int length = LoadStringW(GetModuleHandleW(nullptr), res::IDS_ABOUTBOX,
                                   reinterpret_cast<LPWSTR>(&text), 0);
    ASSERT_GT(length, 0);
    EXPECT_EQ(platform::ToUtf8(std::wstring(text, static_cast<std::size_t>(length))),
              res::LoadString(res::IDS_ABOUTBOX));

    HMENU menu = GetSystemMenu(dialog(), FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(res::IDM_ABOUTBOX));
    wchar_t item[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(res::IDM_ABOUTBOX), item, 128, MF_BYCOMMAND);
    EXPECT_EQ(platform::ToUtf8(item), res::LoadString(res::IDS_ABOUTBOX));
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(count - 2), TRUE, &info));
    EXPECT_TRUE(info.fType & MFT_SEPARATOR);
}

// The window's own windows besides the dialog, shown and owned by it (a box, say).
int g_ownedShown = 0;
bool g_looked = false;

BOOL CALLBACK CountOwned(HWND window, LPARAM dialog) {
    if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(dialog)) {
        ++g_ownedShown;
        EndDialog(window, IDOK);  // a modal box would hold the test otherwise
    }
    return TRUE;
}

HWND g_lookedAt = nullptr;

void CALLBACK LookForOwned(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    EnumThreadWindows(GetCurrentThreadId(), CountOwned, reinterpret_cast<LPARAM>(g_lookedAt));
    g_looked = true;
}

TEST_F(DialogLayoutTest, ChoosingTheAppendedSystemMenuItemDoesNothingOfItsOwn) {
    const std::wstring logBefore = WindowTextOf(Item(res::IDC_LOG));
    g_ownedShown = 0;
    g_looked = false;
    g_lookedAt = dialog();
    // Posted, so that a box opened by the command cannot hold the test in its modal loop:
    // the timer comes after the command and runs in whichever loop is running then.
    PostMessageW(dialog(), WM_SYSCOMMAND, res::IDM_ABOUTBOX, 0);
    SetTimer(nullptr, 0, 1, LookForOwned);
    ASSERT_TRUE(test::PumpUntil([] { return g_looked; }, 5s));
    EXPECT_EQ(g_ownedShown, 0) << "no box of its own";
    EXPECT_TRUE(IsWindowVisible(dialog()));
    EXPECT_FALSE(window_.dialog().Result().has_value()) << "the dialog goes on";
    EXPECT_EQ(WindowTextOf(Item(res::IDC_LOG)), logBefore);
}

TEST_F(DialogLayoutTest, TheIconIsTheDialogsLargeIconAndItsDragIcon) {
    const auto big = reinterpret_cast<HICON>(SendMessageW(dialog(), WM_GETICON, ICON_BIG, 0));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog(), WM_QUERYDRAGICON, 0, 0)), big);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(big, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXICON));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

}  // namespace
}  // namespace verdanthos::ui
