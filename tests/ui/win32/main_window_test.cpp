// The Win32 window against the simulated module: the start-up log, a whole update driven
// through the buttons with the transcript every window shows, and the three ways out.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "res/resource.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "update_transcripts.h"
#include "window_test_support.h"

namespace verdanthos::ui {
namespace {

using namespace std::chrono_literals;
using test::Click;
using test::PumpUntil;
using test::SimulatedWindow;

struct StartUpCase {
    const char* name;
    bool present;
};

void PrintTo(const StartUpCase& c, std::ostream* os) {
    *os << c.name;
}

class StartUpTest : public ::testing::TestWithParam<StartUpCase> {};

// The expected log depends on the parameter: two lines with the module present, one without.
TEST_P(StartUpTest, FirstScanLogsWhatItFound) {
    SimulatedWindow window({}, GetParam().present);
    ASSERT_TRUE(window.CreateAndWaitForStartUp());
    // The log is compared as a whole, so the session must have finished before it is read.
    ASSERT_TRUE(window.WaitSessionIdle());
    EXPECT_EQ(window.LogLines(), transcript::StartUp(GetParam().present));
    EXPECT_EQ(window.dialog().Controller().GetSession().link().Connected(), GetParam().present);
    // The bar is prepared and hidden until a download begins.
    CTextProgressCtrl& bar = window.dialog().m_progress;
    EXPECT_FALSE(IsWindowVisible(bar.GetSafeHwnd()));
    // Neither bound is expected to be -1, so a GetRange that writes nothing fails the checks.
    int lower = -1;
    int upper = -1;
    bar.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 100);
    EXPECT_EQ(bar.GetPos(), 0);
    EXPECT_EQ(bar.GetStep(), 1);
}

INSTANTIATE_TEST_SUITE_P(Devices, StartUpTest,
                         ::testing::Values(StartUpCase{"present", true},
                                           StartUpCase{"absent", false}),
                         [](const auto& param) { return std::string(param.param.name); });

// The image is written out as an update file, chosen through Open and sent by Update. It must then
// be found again, byte for byte, in the simulated module's flash.
TEST(MainWindow, AnUpdateThroughTheButtonsAndTheRestartLogsTheTranscript) {
    const std::vector<std::uint8_t> image = sim::MakeImageOfSize(12400, 62);
    // Declared before the window, so it is destroyed after it.
    verdanthos::test::TempDir dir;
    const std::string path = dir.Write("Verdanthos_test.led", sim::ToUpdateText(image));

    SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    int asked = 0;
    // Answers at once in place of a modal file dialog, which would wait for a user, and counts how
    // often it is asked.
    dialog.SetFileChooser([&](HWND owner) -> std::optional<ChosenFile> {
        ++asked;
        EXPECT_EQ(owner, window.hwnd()) << "the chooser is owned by the dialog";
        return ChosenFile{path, std::filesystem::path(path).filename().string()};
    });
    ASSERT_TRUE(window.CreateAndWaitForStartUp());

    Click(window.hwnd(), res::IDC_OPEN);
    // Checked without pumping messages first: the chooser has to have run by the time Click
    // returns.
    EXPECT_EQ(asked, 1);
    // Two start-up lines plus "Open Update File: " make three, so Update is not clicked before the
    // choice has been logged.
    ASSERT_TRUE(PumpUntil([&] { return window.LogLines().size() == 3; }));
    Click(window.hwnd(), res::IDC_UPDATE);
    ASSERT_TRUE(PumpUntil(
        [&] { return dialog.Controller().LastOutcome() == UpdateOutcome::Completed; }, 60s))
        << "last line: " << window.LogLines().back();
    // The outcome alone is not enough: the log, the flash and the link are read only once the
    // session is idle as well.
    ASSERT_TRUE(window.WaitSessionIdle());

    EXPECT_EQ(window.LogLines(), transcript::WholeUpdate(path));
    EXPECT_EQ(window.module().Flash(), image);
    EXPECT_FALSE(dialog.Controller().GetSession().link().Connected());
    CTextProgressCtrl& bar = dialog.m_progress;
    EXPECT_TRUE(IsWindowVisible(bar.GetSafeHwnd()));
    EXPECT_EQ(bar.GetPos(), 100);
    // Position 100 in the range 0 to 100, held as the label's own text.
    EXPECT_EQ(bar.GetLabel(), L"100%");
    // The full bar on screen: its last column is filled.
    RECT client{};
    GetClientRect(bar.GetSafeHwnd(), &client);
    HDC dc = GetDC(bar.GetSafeHwnd());
    // The right edge of a client rectangle is exclusive: a bar 200 pixels wide ends at column 199.
    // The top row is read because the centred label stays clear of it.
    EXPECT_EQ(GetPixel(dc, client.right - 1, client.top), bar.GetBarColour());
    ReleaseDC(bar.GetSafeHwnd(), dc);
}

// The restart timer reaches the controller through a window timer, once: with the module
// never back, the window says so and gives Open and Update back. The test starts the timer
// short instead of waiting 30 s.
TEST(MainWindow, TheRestartTimeoutGivesOpenAndUpdateBack) {
    verdanthos::test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_test.led", sim::ToUpdateText(sim::MakeImageOfSize(186, 62)));
    sim::FaultPlan plan;
    plan.restartDelay = std::chrono::hours(1);
    SimulatedWindow window({}, true, plan);
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    dialog.SetFileChooser([&](HWND) -> std::optional<ChosenFile> {
        return ChosenFile{path, std::filesystem::path(path).filename().string()};
    });
    ASSERT_TRUE(window.CreateAndWaitForStartUp());
    Click(window.hwnd(), res::IDC_OPEN);
    ASSERT_TRUE(PumpUntil([&] { return window.LogLines().size() == 3; }));
    Click(window.hwnd(), res::IDC_UPDATE);
    const std::string waitLine = transcript::Line("Wait for the Update Device to restart...");
    // Until the window has taken the attempt's end, which starts its restart timer.
    ASSERT_TRUE(PumpUntil([&] {
        return window.LogLines().back() == waitLine && !dialog.Controller().UpdateBusy() &&
               dialog.Controller().FinishedCount() == 1;
    }));
    const HWND update = GetDlgItem(window.hwnd(), res::IDC_UPDATE);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowEnabled(update); }));

    dialog.StartRestartTimer(20ms);
    const std::string timeoutLine =
        transcript::Line("Error: the device did not come back within 30 s after restarting");
    ASSERT_TRUE(PumpUntil([&] { return window.LogLines().back() == timeoutLine; }));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window.hwnd(), res::IDC_OPEN)));
    EXPECT_TRUE(IsWindowEnabled(update));
    EXPECT_TRUE(dialog.Controller().GetSession().link().AwaitRestart());
    // A window timer repeats unless killed: this one is gone after its tick.
    EXPECT_FALSE(KillTimer(window.hwnd(), CMyUsbHidTestAppDlg::kRestartTimer));
}

enum class Way { ExitButton, CloseBox, EscapeKey };

// The close box and Escape both end in Cancel, so only the state of the link afterwards tells
// those two apart.
struct EndCase {
    const char* name;
    Way way;
    DialogResult result;
    bool deviceOpenAfter;  // Escape does not close the device first
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndTest, EndsTheDialog) {
    const EndCase& c = GetParam();
    SimulatedWindow window;
    ASSERT_TRUE(window.CreateAndWaitForStartUp());
    ASSERT_TRUE(window.WaitSessionIdle());
    switch (c.way) {
        case Way::ExitButton:
            Click(window.hwnd(), res::IDC_EXIT);
            break;
        case Way::CloseBox:
            // Windows reports a click on the close box as this same system command, so sending it
            // takes the same route.
            SendMessageW(window.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case Way::EscapeKey:
            // What the dialog manager makes of the Escape key.
            SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            break;
    }
    // The result stays empty while the dialog goes on, so having a value is what marks the end.
    ASSERT_TRUE(PumpUntil([&] { return window.dialog().Result().has_value(); }));
    EXPECT_EQ(window.dialog().Result(), c.result);
    EXPECT_FALSE(IsWindowVisible(window.hwnd()));
    // The link is read only after the session settles, since the dialog can have its result while
    // work is still under way.
    ASSERT_TRUE(window.WaitSessionIdle());
    EXPECT_EQ(window.dialog().Controller().GetSession().link().Connected(), c.deviceOpenAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EndTest,
    ::testing::Values(EndCase{"exit_button", Way::ExitButton, DialogResult::Exit, false},
                      EndCase{"close_box", Way::CloseBox, DialogResult::Cancel, false},
                      EndCase{"escape_key", Way::EscapeKey, DialogResult::Cancel, true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace verdanthos::ui
