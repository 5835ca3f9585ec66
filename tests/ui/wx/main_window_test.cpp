// The main window against the simulated module: the start-up log, a whole update driven
// through the buttons (restart into the loader included), what the buttons and the
// close box do while an update runs, and the three ways out.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "gui_test_support.h"
#include "res/resource.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "update/update_file.h"
#include "update_transcripts.h"

namespace verdanthos::ui {
namespace {

using namespace std::chrono_literals;
using test::Click;
using test::Line;
using test::ModalAnswerer;
using test::PumpUntil;
using test::Render;
using test::SimulatedWindow;
using test::WindowThreadProbe;

// An update file in a directory of its own, removed afterwards.
class UpdateFile {
public:
    explicit UpdateFile(const std::vector<std::uint8_t>& image)
        : image_(image), path_(dir_.Write("Verdanthos_test.led", sim::ToUpdateText(image))) {}

    std::string path() const { return path_.string(); }
    const std::vector<std::uint8_t>& image() const { return image_; }
    // Open's file chooser, answering with this file; counts how often it was asked.
    CMyUsbHidTestAppDlg::FileChooser Chooser(int* asked = nullptr) const {
        return [this, asked](wxWindow*, wxString& path, wxString& name) {
            if (asked) {
                ++*asked;
            }
            path = wxString::FromUTF8(path_.string());
            name = wxString::FromUTF8(path_.filename().string());
            return true;
        };
    }

private:
    std::vector<std::uint8_t> image_;
    verdanthos::test::TempDir dir_;
    std::filesystem::path path_;
};

std::size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

struct StartUpCase {
    const char* name;
    bool present;
    std::vector<std::string> log;
};

void PrintTo(const StartUpCase& c, std::ostream* os) {
    *os << c.name;
}

class StartUpTest : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(StartUpTest, FirstScanLogsWhatItFound) {
    const StartUpCase& c = GetParam();
    SimulatedWindow window({}, {}, c.present);
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    ASSERT_TRUE(window.WaitSessionIdle());
    EXPECT_EQ(window.LogLines(), c.log);
    EXPECT_EQ(window.dialog().Controller().GetSession().link().Connected(), c.present);
    // The bar is prepared and hidden until a download begins.
    CTextProgressCtrl& bar = window.dialog().m_progress;
    EXPECT_FALSE(bar.IsShown());
    int lower = -1;
    int upper = -1;
    bar.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 100);
    EXPECT_EQ(bar.GetPos(), 0);
    EXPECT_EQ(bar.GetStep(), 1);
}

INSTANTIATE_TEST_SUITE_P(Devices, StartUpTest,
                         ::testing::Values(StartUpCase{"present", true, transcript::StartUp(true)},
                                           StartUpCase{"absent", false,
                                                       transcript::StartUp(false)}),
                         [](const auto& param) { return std::string(param.param.name); });

struct TimingCase {
    const char* name;
    std::chrono::microseconds frameLatency;
};

void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.name;
}

class WholeUpdateTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(WholeUpdateTest, LargestImageThroughTheRestart) {
    // The largest image the loader takes, one record per data frame: the most progress
    // events a download can send the window.
    UpdateFile file(sim::MakeImageOfSize(static_cast<std::uint32_t>(kImageCapacity), 62));
    sim::BusTiming timing;
    timing.frameLatency = GetParam().frameLatency;
    SimulatedWindow window({}, timing);
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    dialog.SetFileChooser(file.Chooser());
    ASSERT_TRUE(window.ShowAndWaitForStartUp());

    Click(dialog, res::IDC_OPEN);
    ASSERT_TRUE(PumpUntil([&] { return window.LogLines().size() == 3; }));
    const unsigned paintsBefore = dialog.m_progress.PaintCount();
    WindowThreadProbe probe;
    const auto started = std::chrono::steady_clock::now();
    Click(dialog, res::IDC_UPDATE);
    ASSERT_TRUE(PumpUntil(
        [&] { return dialog.Controller().LastOutcome() == UpdateOutcome::Completed; }, 120s))
        << "last line: " << window.LogLines().back();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    probe.Stop();
    ASSERT_TRUE(window.WaitSessionIdle());

    EXPECT_EQ(window.LogLines(), transcript::WholeUpdate(file.path()));
    EXPECT_EQ(window.module().Flash(), file.image());
    EXPECT_FALSE(window.dialog().Controller().GetSession().link().Connected());

    CTextProgressCtrl& bar = dialog.m_progress;
    EXPECT_TRUE(bar.IsShown());
    EXPECT_EQ(bar.GetPos(), 100);
    EXPECT_EQ(bar.GetLabel(), "100%");
    const wxImage pixels = Render(bar);
    for (int x = 0; x < pixels.GetWidth(); ++x) {
        ASSERT_EQ(wxColour(pixels.GetRed(x, 0), pixels.GetGreen(x, 0), pixels.GetBlue(x, 0)),
                  bar.GetBarColour())
            << "x=" << x;
    }
    const unsigned paints = bar.PaintCount() - paintsBefore;
    EXPECT_LE(paints, 101u + 5u) << "one repaint per distinct filled width, and a few exposes";

    // The window thread must stay under 50 ms; the figure is reported, and only a window
    // that waited for the download itself (seconds) fails here.
    std::printf(
        "[ probe    ] %s: %u-byte image, update %.2f s; window thread's longest block %.1f ms "
        "(%.1f ms of it its own CPU time), %ld timer ticks, %u bar repaints\n",
        GetParam().name, static_cast<unsigned>(file.image().size()), seconds,
        probe.LongestBlockMs(), probe.CpuInLongestGapMs(), probe.Ticks(), paints);
    RecordProperty("longest_block_ms", static_cast<int>(probe.LongestBlockMs() + 0.5));
    EXPECT_LT(probe.LongestBlockMs(), 1000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Timings, WholeUpdateTest,
    ::testing::Values(TimingCase{"flat_out", 0us},
                      // Full-speed USB: a request and its reply take about 2 ms.
                      TimingCase{"usb_full_speed", 2000us}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MainWindow, WhileAnUpdateRunsButtonsDoNothingAndCloseWaitsForTheEnd) {
    // Slow frames keep the resumed download running while the test presses everything.
    UpdateFile file(sim::MakeImageOfSize(6200, 62));
    sim::BusTiming timing;
    timing.frameLatency = 2ms;
    SimulatedWindow window({}, timing);
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    int chooserAsked = 0;
    dialog.SetFileChooser(file.Chooser(&chooserAsked));
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    Click(dialog, res::IDC_OPEN);
    Click(dialog, res::IDC_UPDATE);
    ASSERT_TRUE(PumpUntil([&] { return Count(window.LogLines(), Line("Downloading...")) == 1; }));
    ASSERT_TRUE(dialog.Controller().UpdateBusy());

    Click(dialog, res::IDC_EXIT);
    Click(dialog, res::IDC_OPEN);
    Click(dialog, res::IDC_UPDATE);
    EXPECT_FALSE(dialog.Close()) << "the close box is refused while the update runs";
    EXPECT_TRUE(dialog.IsShown());
    EXPECT_EQ(chooserAsked, 1);

    // The window closes by itself once the download is done, the device closed.
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsShown(); }, 60s));
    EXPECT_EQ(dialog.GetReturnCode(), wxID_CANCEL);
    EXPECT_EQ(dialog.Controller().LastOutcome(), UpdateOutcome::Completed);
    EXPECT_EQ(dialog.Controller().FinishedCount(), 2)
        << "the first attempt and the resumed one, no more";
    EXPECT_EQ(window.module().Flash(), file.image());
    ASSERT_TRUE(window.WaitSessionIdle());
    EXPECT_FALSE(dialog.Controller().GetSession().link().Connected());
    const auto lines = window.LogLines();
    EXPECT_EQ(Count(lines, Line("The Target updates successfully!")), 1u);
    EXPECT_EQ(lines.back(), Line("The Target updates successfully!"));
}

// The restart timer reaches the controller through the toolkit's own timer (not the end
// timer's entry of the event table): with the module never back, the window says so and
// gives Open and Update back. The test starts the timer short instead of waiting 30 s.
TEST(MainWindow, TheRestartTimeoutGivesOpenAndUpdateBack) {
    UpdateFile file(sim::MakeImageOfSize(186, 62));
    sim::FaultPlan plan;
    plan.restartDelay = std::chrono::hours(1);
    SimulatedWindow window(plan);
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    dialog.SetFileChooser(file.Chooser());
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    Click(dialog, res::IDC_OPEN);
    Click(dialog, res::IDC_UPDATE);
    const std::string waitLine = Line("Wait for the Update Device to restart...");
    // Until the window has taken the attempt's end, which starts its restart timer.
    ASSERT_TRUE(PumpUntil([&] {
        return window.LogLines().back() == waitLine && !dialog.Controller().UpdateBusy() &&
               dialog.Controller().FinishedCount() == 1;
    }));
    ASSERT_TRUE(PumpUntil([&] { return !dialog.FindWindow(res::IDC_UPDATE)->IsEnabled(); }));

    dialog.StartRestartTimer(20ms);
    const std::string timeoutLine =
        Line("Error: the device did not come back within 30 s after restarting");
    ASSERT_TRUE(PumpUntil([&] { return window.LogLines().back() == timeoutLine; }));
    EXPECT_TRUE(dialog.FindWindow(res::IDC_OPEN)->IsEnabled());
    EXPECT_TRUE(dialog.FindWindow(res::IDC_UPDATE)->IsEnabled());
    EXPECT_TRUE(dialog.Controller().GetSession().link().AwaitRestart());
    EXPECT_EQ(Count(window.LogLines(), timeoutLine), 1u);
}

enum class Way { ExitButton, CloseBox, EscapeKey };

struct EndCase {
    const char* name;
    Way way;
    int result;
    bool deviceOpenAfter;  // Escape does not close the device first
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndTest, EndsTheDialog) {
    const EndCase& c = GetParam();
    SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    ASSERT_TRUE(window.WaitSessionIdle());
    ASSERT_TRUE(dialog.Controller().GetSession().link().Connected());
    switch (c.way) {
        case Way::ExitButton:
            Click(dialog, res::IDC_EXIT);
            break;
        case Way::CloseBox:
            dialog.Close();
            break;
        case Way::EscapeKey: {
            dialog.Raise();  // what a window manager would do: give the window the keyboard
            ASSERT_TRUE(PumpUntil([&] { return dialog.IsActive(); }, 5s));
            wxUIActionSimulator keys;
            keys.Char(WXK_ESCAPE);
            break;
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsShown(); }, 5s));
    EXPECT_EQ(dialog.GetReturnCode(), c.result);
    ASSERT_TRUE(window.WaitSessionIdle());
    EXPECT_EQ(dialog.Controller().GetSession().link().Connected(), c.deviceOpenAfter);
}

INSTANTIATE_TEST_SUITE_P(Ways, EndTest,
                         ::testing::Values(EndCase{"exit", Way::ExitButton, wxID_EXIT, false},
                                           EndCase{"close_box", Way::CloseBox, wxID_CANCEL, false},
                                           EndCase{"escape", Way::EscapeKey, wxID_CANCEL, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(MainWindow, RunsModallyAndExitEndsTheModalLoop) {
    SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    // A watchdog ends the modal loop if Exit does not, so a broken build fails here.
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { dialog.EndModal(wxID_ABORT); });
    watchdog.StartOnce(10000);
    // Inside the modal loop: press Exit once the start-up scan has logged its result.
    wxTimer press;
    press.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (window.LogLines().size() == 2) {
            press.Stop();
            Click(dialog, res::IDC_EXIT);
        }
    });
    press.Start(10);
    EXPECT_EQ(dialog.ShowModal(), wxID_EXIT);
    watchdog.Stop();
    ASSERT_TRUE(window.WaitSessionIdle());
    EXPECT_FALSE(dialog.Controller().GetSession().link().Connected());
}

TEST(MainWindow, AppendLogWritesTheLineFormatAndKeepsTheEndInView) {
    SimulatedWindow window({}, {}, false);
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    ASSERT_TRUE(window.WaitSessionIdle());

    // Only the value 1 switches the time suffix or the line break on.
    const struct {
        const char* text;
        int timeFlag;
        int lineBreakFlag;
        const char* line;  // a pattern
    } cases[] = {
        {"Device Connected.", 1, 1, R"(Device Connected\. \(\d\d:\d\d:\d\d\)\r\n)"},
        {"该设备不支持WriteFile函数。", 0, 1, "该设备不支持WriteFile函数。\r\n"},
        {"no break", 1, 0, R"(no break \(\d\d:\d\d:\d\d\))"},
        {"plain", 2, 2, "plain"},
    };
    auto* log = wxDynamicCast(dialog.FindWindow(res::IDC_LOG), wxTextCtrl);
    for (const auto& c : cases) {
        log->Clear();
        dialog.Controller().AppendLog(c.text, c.timeFlag, c.lineBreakFlag);
        EXPECT_TRUE(std::regex_match(log->GetValue().utf8_string(), std::regex(c.line)))
            << log->GetValue().utf8_string();
    }

    // From another thread the lines arrive whole and in order; the end comes into view
    // even with the caret elsewhere, as after a click into the pane.
    log->Clear();
    constexpr int kLines = 60;
    dialog.Controller().AppendLog("line 0", 0, 1);
    log->SetInsertionPoint(0);
    std::thread writer([&] {
        for (int i = 1; i < kLines; ++i) {
            dialog.Controller().AppendLog("line " + std::to_string(i), 0, 1);
        }
    });
    writer.join();
    ASSERT_TRUE(PumpUntil([&] { return window.LogLines().size() == kLines; }));
    const auto lines = window.LogLines();
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(lines[static_cast<std::size_t>(i)], "line " + std::to_string(i) + "\r\n");
    }
    // Once laid out, the pane shows the last lines, the first ones scrolled away.
    const auto lineAt = [&](int y) {
        long column = -1;
        long row = -1;
        log->HitTest(wxPoint(4, y), &column, &row);
        return row;
    };
    EXPECT_TRUE(PumpUntil(
        [&] { return lineAt(4) > kLines / 2 && lineAt(log->GetClientSize().y - 4) >= kLines - 1; },
        5s))
        << "the pane shows lines " << lineAt(4) << " to " << lineAt(log->GetClientSize().y - 4);
}

TEST(MainWindow, OpenOffersUpdateFilesAndCancellingChangesNothing) {
    SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    ASSERT_TRUE(window.WaitSessionIdle());
    const auto before = window.LogLines();

    wxString wildcard;
    long style = 0;
    ModalAnswerer cancel([&](wxDialog* shown) {
        auto* chooser = wxDynamicCast(shown, wxFileDialog);
        if (chooser) {
            wildcard = chooser->GetWildcard();
            style = chooser->GetWindowStyle();
        }
        return wxID_CANCEL;
    });
    Click(dialog, res::IDC_OPEN);
    EXPECT_EQ(cancel.Count(), 1);
    // The template's label; a pattern GTK matches in any letter case, as Windows does.
    EXPECT_EQ(wildcard, "Update File(*.led)|*.[Ll][Ee][Dd]");
    EXPECT_TRUE(style & wxFD_OPEN);
    EXPECT_FALSE(style & wxFD_FILE_MUST_EXIST) << "a missing file is reported by Update";
    ASSERT_TRUE(window.WaitSessionIdle());
    EXPECT_EQ(window.LogLines(), before);

    // Nothing was chosen, so Update has no file.
    Click(dialog, res::IDC_UPDATE);
    ASSERT_TRUE(PumpUntil([&] { return dialog.Controller().FinishedCount() == 1; }));
    EXPECT_EQ(dialog.Controller().LastOutcome(), UpdateOutcome::NoFileChosen);
    EXPECT_EQ(window.LogLines().back(), Line("Select the Update file First!"));
}

// The box a scan that ran out of memory shows: the text, the application's title, OK and
// no icon, modal over the window.
TEST(MainWindow, TheOutOfMemoryBoxCarriesTheTitleAndAnOkButton) {
    SimulatedWindow window;
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    std::string message;
    std::string caption;
    long style = 0;
    wxWindow* parent = nullptr;
    ModalAnswerer answer([&](wxDialog* shown) {
        if (auto* box = wxDynamicCast(shown, wxMessageDialog)) {
            message = box->GetMessage().utf8_string();
            caption = box->GetCaption().utf8_string();
            style = box->GetMessageDialogStyle();
            parent = box->GetParent();
        }
        return wxID_OK;
    });
    window.dialog().ShowMessage("内存不足!");
    EXPECT_EQ(answer.Count(), 1);
    EXPECT_EQ(message, "内存不足!");
    EXPECT_EQ(caption, wxTheApp->GetAppName().utf8_string());
    EXPECT_TRUE(style & wxOK);
    EXPECT_FALSE(style & (wxCANCEL | wxYES_NO | wxICON_WARNING | wxICON_ERROR | wxICON_QUESTION |
                          wxICON_INFORMATION));
    EXPECT_EQ(parent, &window.dialog());
}

}  // namespace
}  // namespace verdanthos::ui
