// The self-painted bar as it stands on screen in the dialog: its pixels read back from
// the window on both sides of the fill edge, the two-colour label, one repaint per filled
// width, and the label as the window's text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "res/resource.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "ui/window_command_line.h"
#include "window_test_support.h"

namespace verdanthos::ui {
namespace {

using test::SimulatedWindow;
using namespace std::chrono_literals;

// Four colours no antialiased edge of another produces exactly.
constexpr COLORREF kBar = RGB(0, 0, 200);
constexpr COLORREF kBackground = RGB(240, 240, 0);
constexpr COLORREF kLabelOnBar = RGB(255, 255, 255);
constexpr COLORREF kLabelOnBackground = RGB(200, 0, 0);

class TextProgressCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window_.CreateAndWaitForStartUp());
        bar().SetBarColour(kBar);
        bar().SetBgColour(kBackground);
        bar().SetLabelOnBarColour(kLabelOnBar);
        bar().SetLabelOnBgColour(kLabelOnBackground);
        window_.dialog().ShowProgress(true);
        ASSERT_TRUE(test::PumpUntil([&] { return IsWindowVisible(bar().GetSafeHwnd()); }));
    }

    CTextProgressCtrl& bar() { return window_.dialog().m_progress; }
    RECT Client() {
        RECT client{};
        GetClientRect(bar().GetSafeHwnd(), &client);
        return client;
    }

    SimulatedWindow window_;
};

struct PixelCase {
    const char* name;
    int pos;
    const wchar_t* label;  // empty: the percentage
};

void PrintTo(const PixelCase& c, std::ostream* os) {
    *os << c.name;
}

class BarPixelsTest : public TextProgressCtrlTest,
                      public ::testing::WithParamInterface<PixelCase> {};

TEST_P(BarPixelsTest, FilledAndUnfilledPartsMeetAtTheFillEdgeWithTheLabelInTwoColours) {
    const PixelCase& c = GetParam();
    bar().SetRange(0, 100);
    bar().SetLabel(c.label);
    bar().SetPos(c.pos);  // repaints before it returns
    const RECT client = Client();
    const int width = client.right - client.left;
    const int edge = width * c.pos / 100;
    ASSERT_EQ(bar().FilledWidth(), edge);
    ASSERT_GT(edge, 0);
    ASSERT_LT(edge, width);

    HDC dc = GetDC(bar().GetSafeHwnd());
    int labelOnBar = 0;
    int labelOnBackground = 0;
    for (int y = client.top; y < client.bottom; ++y) {
        for (int x = client.left; x < client.right; ++x) {
            const COLORREF pixel = GetPixel(dc, x, y);
            if (x < edge) {
                ASSERT_TRUE(pixel == kBar || pixel == kLabelOnBar ||
                            (pixel != kBackground && pixel != kLabelOnBackground))
                    << "filled part at " << x << "," << y << ": " << std::hex << pixel;
                labelOnBar += pixel == kLabelOnBar;
            } else {
                ASSERT_TRUE(pixel == kBackground || pixel == kLabelOnBackground ||
                            (pixel != kBar && pixel != kLabelOnBar))
                    << "unfilled part at " << x << "," << y << ": " << std::hex << pixel;
                labelOnBackground += pixel == kLabelOnBackground;
            }
        }
    }
    // The first row is clear of the centred label: the edge itself, exactly.
    EXPECT_EQ(GetPixel(dc, edge - 1, client.top), kBar);
    EXPECT_EQ(GetPixel(dc, edge, client.top), kBackground);
    EXPECT_EQ(GetPixel(dc, client.left, client.top), kBar);
    EXPECT_EQ(GetPixel(dc, client.right - 1, client.bottom - 1), kBackground);
    ReleaseDC(bar().GetSafeHwnd(), dc);
    EXPECT_GT(labelOnBar, 0) << "the label's part over the bar";
    EXPECT_GT(labelOnBackground, 0) << "the label's part over the background";
}

INSTANTIATE_TEST_SUITE_P(Labels, BarPixelsTest,
                         ::testing::Values(PixelCase{"percentage_at_half", 50, L""},
                                           PixelCase{"set_label_across_the_edge", 45, L"WWWWWWWW"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(TextProgressCtrlTest, PositionsOfTheSameFilledWidthRepaintOnceAndAResizeRepaintsAgain) {
    bar().SetRange(0, 100000);
    bar().SetPos(0);
    const unsigned before = bar().PaintCount();
    bar().SetPos(50000);
    bar().SetPos(50001);  // the same width on any screen narrower than 100000 pixels
    EXPECT_EQ(bar().PaintCount() - before, 1u);

    RECT placed{};
    GetWindowRect(bar().GetSafeHwnd(), &placed);
    SetWindowPos(bar().GetSafeHwnd(), nullptr, 0, 0, placed.right - placed.left - 1,
                 placed.bottom - placed.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
    const unsigned resized = bar().PaintCount();
    bar().SetPos(50001);
    EXPECT_EQ(bar().PaintCount() - resized, 1u) << "a resize makes the next SetPos repaint";
}

// A resize that leaves the filled width as it was (nothing filled: none on any width)
// still makes the next SetPos repaint: the label is centred on the new width.
TEST_F(TextProgressCtrlTest, AResizeThatKeepsTheFilledWidthStillRepaintsOnTheNextSetPos) {
    bar().SetRange(0, 100);
    bar().SetPos(0);
    const unsigned before = bar().PaintCount();
    bar().SetPos(0);
    EXPECT_EQ(bar().PaintCount(), before) << "the same width: no repaint";
    RECT placed{};
    GetWindowRect(bar().GetSafeHwnd(), &placed);
    SetWindowPos(bar().GetSafeHwnd(), nullptr, 0, 0, placed.right - placed.left + 7,
                 placed.bottom - placed.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
    const unsigned resized = bar().PaintCount();
    bar().SetPos(0);
    EXPECT_EQ(bar().PaintCount() - resized, 1u) << "a resize makes the next SetPos repaint";
}

// A new label with the position unchanged is drawn: the bar repaints.
TEST_F(TextProgressCtrlTest, ALabelSetAloneRepaintsTheBar) {
    bar().SetRange(0, 100);
    bar().SetPos(40);
    ASSERT_TRUE(test::PumpUntil([] { return true; }));  // whatever was pending is painted
    const unsigned before = bar().PaintCount();
    SetWindowTextW(bar().GetSafeHwnd(), L"40 % written");
    EXPECT_TRUE(test::PumpUntil([&] { return bar().PaintCount() > before; }))
        << "the new label was never painted";
    EXPECT_EQ(bar().GetLabel(), L"40 % written");
}

TEST_F(TextProgressCtrlTest, TheWindowTextIsTheLabel) {
    HWND hwnd = bar().GetSafeHwnd();
    SetWindowTextW(hwnd, L"abc");
    EXPECT_EQ(bar().GetLabel(), L"abc");
    // A count shorter than the label fills the buffer without a terminator.
    wchar_t buffer[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXT, 2, reinterpret_cast<LPARAM>(buffer)), 2);
    EXPECT_EQ(std::wstring(buffer, 4), std::wstring(L"abxx"));
    // A longer count pads with zeros.
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(buffer)), 3);
    EXPECT_EQ(std::wstring(buffer, 4), std::wstring(L"abc\0", 4));
    SendMessageW(hwnd, WM_SETTEXT, 0, 0);
    EXPECT_EQ(bar().GetLabel(), L"") << "a null text empties the label";
}

// What reads the system's bar (PBM_GETPOS, and MSAA and UI Automation through it) sees
// each position of a download as the self-painted bar shows it.
TEST(TextProgressCtrlReaders, TheSystemBarHoldsThePositionDuringADownload) {
    verdanthos::test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_test.led", sim::ToUpdateText(sim::MakeImageOfSize(12400, 62)));
    SimulatedWindow window;
    ASSERT_TRUE(window.CreateAndWaitForStartUp());
    HWND bar = window.dialog().m_progress.GetSafeHwnd();
    window.dialog().Controller().ChooseFile(ChosenFileFromArgument(path));
    test::Click(window.hwnd(), res::IDC_UPDATE);
    int midway = 0;
    int differing = 0;
    ASSERT_TRUE(test::PumpUntil(
        [&] {
            const int pos = window.dialog().m_progress.GetPos();
            if (pos > 0 && pos < 100) {
                ++midway;
                differing += SendMessageW(bar, PBM_GETPOS, 0, 0) != pos;
            }
            return window.dialog().Controller().LastOutcome() == UpdateOutcome::Completed;
        },
        60s));
    EXPECT_GT(midway, 0) << "looked at during the download";
    EXPECT_EQ(differing, 0) << "of " << midway << " looks";
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 100);
    PBRANGE range{};
    SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100);
}

}  // namespace
}  // namespace verdanthos::ui
