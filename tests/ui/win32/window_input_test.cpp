// What reaches the Win32 window besides its buttons' clicks: Open, Update and Exit shown
// disabled while an update runs, Open and Update while the module restarts, the command
// line's FILE and a dropped file chosen as Open would choose them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gated_bus.h"
#include "platform/wide_text.h"
#include "res/resource.h"
#include "session/backend.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "ui/window_command_line.h"
#include "update_transcripts.h"
#include "window_cases.h"
#include "window_test_support.h"

#include <shlobj.h>

namespace verdanthos::ui {
namespace {

using namespace std::chrono_literals;
using test::Click;
using test::PumpUntil;
using transcript::Line;

constexpr int kLoaderOpen = 2;  // the scan after the restart opens the loader's device

// The dialog over a simulated module behind a bus that can hold the update where it
// closes the loader's device: after its last line, still running.
class HeldWindow {
public:
    explicit HeldWindow(sim::FaultPlan plan = {})
        : module_(std::move(plan)), bus_(timing_), gate_(bus_) {
        bus_.AddModule("sim-usb-1", session::DefaultVid(), session::DefaultPid(), module_, true);
        dialog_ = std::make_unique<CMyUsbHidTestAppDlg>(gate_);
        dialog_->Controller().SetTimeSource(transcript::FixedTime);
    }
    // A failed ASSERT can leave a test with the close still held, so the gate opens first and lets
    // the update run on. The dialog is then destroyed while the gate and bus it works on still
    // exist.
    ~HeldWindow() {
        gate_.Release();
        dialog_.reset();
    }

    CMyUsbHidTestAppDlg& dialog() { return *dialog_; }
    HWND hwnd() const { return dialog_->GetSafeHwnd(); }
    test::GatedBus& gate() { return gate_; }
    std::size_t LogLineCount() const { return LogLines().size(); }
    // The log pane's whole lines, UTF-8, each with its "\r\n".
    std::vector<std::string> LogLines() const {
        HWND log = GetDlgItem(hwnd(), res::IDC_LOG);
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(log)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(log, text.data(), static_cast<int>(text.size()))));
        std::vector<std::string> lines;
        std::size_t start = 0;
        // Only text closed by a line end counts. In a\r\nb\r\nc the first end is 1 and gives
        // a\r\n, the search from 3 finds 4 and gives b\r\n, and the search from 6 finds nothing,
        // so the unfinished c is left out.
        for (std::size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos;
             start = end + 2) {
            lines.push_back(platform::ToUtf8(text.substr(start, end + 2 - start)));
        }
        return lines;
    }
    // The zero wait only asks whether the session is idle, so messages keep being dispatched
    // between checks. Waiting for the two start-up lines as well makes sure the pane has caught up
    // before a test takes its log as the baseline.
    bool CreateAndSettle() {
        return dialog_->Create() && PumpUntil([&] {
                   return dialog_->Controller().GetSession().WaitIdle(0ms) && LogLineCount() == 2;
               });
    }
    // Chooses the file and presses Update; true once the update is held after its last line.
    bool UpdateUntilHeld(const std::string& path) {
        // The hold is set before the click, since the click starts the update and the close might
        // otherwise pass first.
        gate_.HoldCloseOfOpen(kLoaderOpen);
        dialog_->Controller().ChooseFile(ChosenFileFromArgument(path));
        Click(hwnd(), res::IDC_UPDATE);
        // Held speaks for the bus and the last line for the window, so both must be there before a
        // test reads the buttons or the log. The check for an empty log guards back().
        return PumpUntil([&] {
            const std::vector<std::string> lines = LogLines();
            return gate_.Held() && !lines.empty() &&
                   lines.back() == Line("The Target updates successfully!");
        });
    }

private:
    // The order matters: bus_ is built from timing_ and gate_ from bus_, and members are destroyed
    // in reverse, so the module outlives the bus and the bus outlives the gate.
    sim::SimulatedModule module_;
    sim::BusTiming timing_{};
    sim::SimulatedBus bus_;
    test::GatedBus gate_;
    std::unique_ptr<CMyUsbHidTestAppDlg> dialog_;
};

// The result is ordered Open, Update, Exit, so index 2 is Exit and {false, false, true} means that
// only Exit can be used.
std::vector<bool> ButtonsEnabled(HWND dialog) {
    std::vector<bool> enabled;
    for (const int id : {res::IDC_OPEN, res::IDC_UPDATE, res::IDC_EXIT}) {
        enabled.push_back(IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE);
    }
    return enabled;
}

TEST(WindowButtons, DisabledWhileAnUpdateRunsAndEnabledAfter) {
    verdanthos::test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_test.led", sim::ToUpdateText(sim::MakeImageOfSize(620, 62)));
    HeldWindow window;
    ASSERT_TRUE(window.CreateAndSettle());
    const std::vector<bool> enabled = {true, true, true};
    const std::vector<bool> disabled = {false, false, false};
    EXPECT_EQ(ButtonsEnabled(window.hwnd()), enabled);
    // Update pressed from the keyboard: the focus is there.
    HWND update = GetDlgItem(window.hwnd(), res::IDC_UPDATE);
    // With TRUE as the last argument the first is a control's handle, and the dialog manager moves
    // the focus and the default-button mark together, which a bare SetFocus would not.
    SendMessageW(window.hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(update), TRUE);
    ASSERT_EQ(GetFocus(), update);

    ASSERT_TRUE(window.UpdateUntilHeld(path));
    EXPECT_EQ(ButtonsEnabled(window.hwnd()), disabled);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window.hwnd(), res::IDC_LOG)))
        << "the log still scrolls";
    // Disabling the focused control does not pass the focus to another one, so the dialog has to
    // see to it; keys would otherwise lead nowhere.
    EXPECT_NE(GetFocus(), update);

    window.gate().Release();
    // Release only lets the update go on. Its end shows in the window later, while messages are
    // pumped, so the buttons are awaited before the outcome and the focus are read.
    ASSERT_TRUE(PumpUntil([&] { return ButtonsEnabled(window.hwnd()) == enabled; }));
    EXPECT_EQ(window.dialog().Controller().LastOutcome(), UpdateOutcome::Completed);
    EXPECT_FALSE(window.dialog().Controller().UpdateBusy());
    EXPECT_EQ(GetFocus(), update) << "the focus is back on Update";
}

// Covers the time when UpdateBusy is already false but the module has not returned. The restart
// delay of an hour makes that state last for the rest of the test, so no gate is held here.
TEST(WindowButtons, OpenAndUpdateStayDisabledWhileTheModuleRestartsAndExitWorks) {
    verdanthos::test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_test.led", sim::ToUpdateText(sim::MakeImageOfSize(186, 62)));
    sim::FaultPlan plan;
    plan.restartDelay = std::chrono::hours(1);  // not back before the test ends
    HeldWindow window(plan);
    int asked = 0;
    // Takes the place of a modal file dialog, which would block the test. It counts its calls, and
    // the empty result means nothing is chosen even if Open does reach it.
    window.dialog().SetFileChooser([&](HWND) -> std::optional<ChosenFile> {
        ++asked;
        return std::nullopt;
    });
    ASSERT_TRUE(window.CreateAndSettle());
    window.dialog().Controller().ChooseFile(ChosenFileFromArgument(path));
    Click(window.hwnd(), res::IDC_UPDATE);
    const std::string waiting = Line("Wait for the Update Device to restart...");
    // The last line can show before the session is idle or Exit is enabled again, so all of these
    // are awaited. Open and Update are left to the check below, where a failure shows their state
    // instead of a timeout.
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<std::string> lines = window.LogLines();
        return !window.dialog().Controller().UpdateBusy() && !lines.empty() &&
               lines.back() == waiting && window.dialog().Controller().GetSession().WaitIdle(0ms) &&
               ButtonsEnabled(window.hwnd())[2];
    }));
    EXPECT_EQ(ButtonsEnabled(window.hwnd()), (std::vector<bool>{false, false, true}));

    const std::vector<std::string> lines = window.LogLines();
    // Called on the controller directly, past the grey buttons, to see that it refuses by itself.
    // The wait for idle gives anything wrongly started time to reach the log before the
    // comparison.
    window.dialog().Controller().OnOpen();
    window.dialog().Controller().OnUpdate();
    ASSERT_TRUE(PumpUntil([&] { return window.dialog().Controller().GetSession().WaitIdle(0ms); }));
    EXPECT_EQ(window.LogLines(), lines) << "no second update amid this one";
    EXPECT_EQ(asked, 0);

    Click(window.hwnd(), res::IDC_EXIT);
    EXPECT_EQ(window.dialog().Result(), DialogResult::Exit) << "Exit ends the window at once";
    EXPECT_FALSE(IsWindowVisible(window.hwnd()));
}

TEST(WindowFileChoice, CommandLineFileIsChosenAfterTheFirstScan) {
    verdanthos::test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_test.led", sim::ToUpdateText(sim::MakeImageOfSize(186, 62)));
    // As the program reads it: --simulate FILE, before the window exists.
    const WindowCommandLine line = ParseWindowCommandLine({"--simulate", path});
    ASSERT_EQ(line.action, WindowCommandLine::Action::Run);
    ASSERT_TRUE(line.file.has_value());
    test::SimulatedWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    // Chosen before Create, when there is neither a window nor a scan, and yet its line must come
    // third, after both start-up lines.
    dialog.Controller().ChooseFile(*line.file);
    ASSERT_TRUE(dialog.Create());
    const std::vector<std::string> want = {Line("Device Connected."),
                                           Line("Found the Verdanthos-USB Device."),
                                           Line("Open Update File: " + line.file->path)};
    ASSERT_TRUE(PumpUntil([&] { return window.LogLines().size() == want.size(); }));
    EXPECT_EQ(window.LogLines(), want);

    Click(window.hwnd(), res::IDC_UPDATE);
    ASSERT_TRUE(PumpUntil(
        [&] { return dialog.Controller().LastOutcome() == UpdateOutcome::Completed; }, 30s));
}

// What the shell hands a window that accepts files: a DROPFILES block with the paths,
// each ending in a null character, and one more after the last. The window releases it.
HDROP MakeDrop(const std::vector<std::wstring>& paths) {
    // Starts at 1 for the null that closes the list. Paths of 5 and 7 characters give 1 + 6 + 8 =
    // 15 characters, which is 30 bytes after the header with the 2-byte wchar_t of Windows.
    std::size_t chars = 1;
    for (const std::wstring& path : paths) {
        chars += path.size() + 1;
    }
    // GHND gives movable memory, so the block has to be locked while it is filled; the handle, not
    // the pointer, serves as the HDROP.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* block = static_cast<DROPFILES*>(GlobalLock(memory));
    // pFiles is the distance in bytes from the start of the block to the first path, so the list
    // begins right behind the header. fWide says that the paths are wide characters.
    block->pFiles = sizeof(DROPFILES);
    block->fWide = TRUE;
    auto* at = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(block) + sizeof(DROPFILES));
    for (const std::wstring& path : paths) {
        std::memcpy(at, path.c_str(), path.size() * sizeof(wchar_t));
        at += path.size() + 1;  // the zeroed memory gives the terminators
    }
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

class WindowDropTest : public ::testing::TestWithParam<cases::Drop> {};

TEST_P(WindowDropTest, ADroppedUpdateFileIsChosenAsOpenWould) {
    const cases::Drop& c = GetParam();
    verdanthos::test::TempDir dir;
    std::vector<std::string> files;
    std::vector<std::wstring> wide;
    for (const char* name : c.names) {
        files.push_back(dir.Write(name, "00"));
        wide.push_back(platform::ToWide(files.back()));
    }
    test::SimulatedWindow window;
    ASSERT_TRUE(window.CreateAndWaitForStartUp());
    EXPECT_NE(GetWindowLongPtrW(window.hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0)
        << "the window takes dropped files";

    // Sent, not posted, so the handler has run when the call returns; the idle wait then covers
    // what it handed to the session. The drop handle must not be used again, because the window
    // releases it.
    SendMessageW(window.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(wide)), 0);
    ASSERT_TRUE(window.WaitSessionIdle());
    std::vector<std::string> want = transcript::StartUp(true);
    if (c.taken) {
        want.push_back(Line("Open Update File: " + files[0]));
    }
    // Asks for at least the wanted number of lines, so a surplus line also ends the wait and then
    // fails the comparison. For a refused drop the count is reached at once; a file wrongly taken
    // had the idle wait above to show itself.
    ASSERT_TRUE(PumpUntil([&] { return window.LogLines().size() >= want.size(); }, 2s));
    EXPECT_EQ(window.LogLines(), want);
}

// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores and no duplicates; a new entry in kDrops has to keep to that.
INSTANTIATE_TEST_SUITE_P(Drops, WindowDropTest, ::testing::ValuesIn(cases::kDrops),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(WindowDrop, RefusedWhileAnUpdateRuns) {
    verdanthos::test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_test.led", sim::ToUpdateText(sim::MakeImageOfSize(186, 62)));
    HeldWindow window;
    ASSERT_TRUE(window.CreateAndSettle());
    ASSERT_TRUE(window.UpdateUntilHeld(path));
    // Counted while the update is held after its last line, so a later line would point to the
    // drop. The comparison waits until the update has finished and the session is idle, so a drop
    // put off instead of refused would show as well.
    const std::size_t lines = window.LogLineCount();
    const std::wstring other = platform::ToWide(dir.Write("Verdanthos_other.led", "00"));
    SendMessageW(window.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({other})), 0);
    window.gate().Release();
    ASSERT_TRUE(PumpUntil([&] { return window.dialog().Controller().FinishedCount() == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return window.dialog().Controller().GetSession().WaitIdle(0ms); }));
    EXPECT_EQ(window.LogLineCount(), lines) << "nothing logged for the refused drop";
}

// Escape after Update was clicked: the real key, through the system's input and the
// dialog manager, to whatever has the focus once Update has greyed.
struct EscapeCase {
    const char* name;
    bool restartWait;  // pressed while the module restarts; else while the update runs
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowEscapeKey : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(WindowEscapeKey, EndsTheWindowAfterAClickOnUpdate) {
    const EscapeCase& c = GetParam();
    verdanthos::test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_test.led", sim::ToUpdateText(sim::MakeImageOfSize(186, 62)));
    sim::FaultPlan plan;
    if (c.restartWait) {
        plan.restartDelay = std::chrono::hours(1);  // not back before the test ends
    }
    HeldWindow window(plan);
    ASSERT_TRUE(window.CreateAndSettle());
    // SendInput gives keys to the foreground window, whichever program owns it. The system may
    // delay or refuse the switch, so the test stops here if it fails, before a key could go
    // elsewhere.
    SetForegroundWindow(window.hwnd());
    ASSERT_TRUE(test::PumpDialogUntil(
        window.hwnd(), [&] { return GetForegroundWindow() == window.hwnd(); }, 5s));

    // Only the running update needs holding; in the other case the module's long absence keeps the
    // wait going.
    if (!c.restartWait) {
        window.gate().HoldCloseOfOpen(kLoaderOpen);
    }
    window.dialog().Controller().ChooseFile(ChosenFileFromArgument(path));
    Click(window.hwnd(), res::IDC_UPDATE);  // the button takes the focus as it is pressed
    const std::string last = Line(c.restartWait ? "Wait for the Update Device to restart..."
                                                : "The Target updates successfully!");
    ASSERT_TRUE(test::PumpDialogUntil(window.hwnd(), [&] {
        const std::vector<std::string> lines = window.LogLines();
        return !lines.empty() && lines.back() == last &&
               (c.restartWait ? window.dialog().Controller().GetSession().WaitIdle(0ms)
                              : window.gate().Held());
    }));
    EXPECT_EQ(GetFocus(), GetDlgItem(window.hwnd(), res::IDC_LOG))
        << "the log pane holds the focus while Update is grey";

    // The key enters the system's input and takes effect only as messages are pumped, here through
    // the dialog manager as for a user's key.
    test::PressKey(VK_ESCAPE);
    if (c.restartWait) {
        EXPECT_TRUE(test::PumpDialogUntil(
            window.hwnd(), [&] { return window.dialog().Result().has_value(); }, 5s))
            << "ends at once";
    } else {
        // While the update is held, Escape can only be noted: the pending state shows and there is
        // no result yet. Once the gate opens the window ends by itself, with the same Cancel as in
        // the other case.
        ASSERT_TRUE(test::PumpDialogUntil(
            window.hwnd(), [&] { return window.dialog().ClosePendingShown(); }, 5s))
            << "the key reached the window";
        EXPECT_FALSE(window.dialog().Result().has_value()) << "the running update holds it";
        window.gate().Release();
        EXPECT_TRUE(test::PumpDialogUntil(window.hwnd(), [&] {
            return window.dialog().Result().has_value();
        })) << "ends with the update";
        EXPECT_FALSE(window.dialog().ClosePendingShown());
        EXPECT_EQ(window.dialog().Controller().LastOutcome(), UpdateOutcome::Completed);
    }
    EXPECT_EQ(window.dialog().Result(), DialogResult::Cancel);
    EXPECT_FALSE(IsWindowVisible(window.hwnd()));
}

INSTANTIATE_TEST_SUITE_P(Moments, WindowEscapeKey,
                         ::testing::Values(EscapeCase{"during_the_download", false},
                                           EscapeCase{"during_the_restart_wait", true}),
                         [](const auto& param) { return std::string(param.param.name); });

// Escape in the log pane is the dialog's Escape, not a close: the device is left open.
TEST(WindowEscapeKey, InTheLogPaneItCancelsAndLeavesTheDevice) {
    test::SimulatedWindow window;
    ASSERT_TRUE(window.CreateAndWaitForStartUp());
    ASSERT_TRUE(window.WaitSessionIdle());
    SetForegroundWindow(window.hwnd());
    HWND log = GetDlgItem(window.hwnd(), res::IDC_LOG);
    SendMessageW(window.hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(log), TRUE);
    ASSERT_TRUE(test::PumpDialogUntil(window.hwnd(), [&] {
        return GetForegroundWindow() == window.hwnd() && GetFocus() == log;
    }));

    test::PressKey(VK_ESCAPE);
    ASSERT_TRUE(test::PumpDialogUntil(
        window.hwnd(), [&] { return window.dialog().Result().has_value(); }, 5s));
    EXPECT_EQ(window.dialog().Result(), DialogResult::Cancel);
    // The idle wait comes before the look at the link: a close of the device queued by Escape
    // would have been carried out by then and would show as not connected.
    ASSERT_TRUE(window.WaitSessionIdle());
    EXPECT_TRUE(window.dialog().Controller().GetSession().link().Connected())
        << "Escape does not close the device first";
}

// A close that waits for the update shows the working pointer over the whole window, and
// writes nothing into the log.
TEST(WindowClose, APendingCloseShowsTheWorkingPointer) {
    verdanthos::test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_test.led", sim::ToUpdateText(sim::MakeImageOfSize(186, 62)));
    HeldWindow window;
    ASSERT_TRUE(window.CreateAndSettle());
    ASSERT_TRUE(window.UpdateUntilHeld(path));
    HWND log = GetDlgItem(window.hwnd(), res::IDC_LOG);
    // Sends what the system sends when the mouse moves over the log pane. TRUE says the dialog has
    // set the pointer itself and the pane must not. The standard cursor is shared, so loading it
    // again gives the same handle and the two can be compared.
    const auto pointerOverLog = [&] {
        return SendMessageW(window.hwnd(), WM_SETCURSOR, reinterpret_cast<WPARAM>(log),
                            MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)) != FALSE &&
               GetCursor() == LoadCursorA(nullptr, IDC_APPSTARTING);
    };
    EXPECT_FALSE(pointerOverLog()) << "the log pane's own pointer while nothing waits";
    const std::vector<std::string> lines = window.LogLines();

    SendMessageW(window.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window.dialog().ClosePendingShown());
    EXPECT_TRUE(pointerOverLog());
    EXPECT_EQ(window.LogLines(), lines);

    window.gate().Release();
    ASSERT_TRUE(PumpUntil([&] { return window.dialog().Result().has_value(); }));
    EXPECT_EQ(window.LogLines(), lines) << "the pending close wrote nothing";
    EXPECT_FALSE(window.dialog().ClosePendingShown());
}

// A drop the window does not take is told: the shell's refusal pointer while an update
// runs (the window takes no files then), and the warning sound for a drop refused all
// the same (the wrong kind of file, or one that comes during an update).
TEST(WindowDrop, ARefusedDropIsTold) {
    verdanthos::test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_test.led", sim::ToUpdateText(sim::MakeImageOfSize(186, 62)));
    HeldWindow window;
    int bells = 0;
    // A counter replaces the bell, so refusals make no sound and can be counted: 1 after the text
    // file, 2 after the drop during the update, and still 2 once the update has ended.
    window.dialog().SetBell([&] { ++bells; });
    ASSERT_TRUE(window.CreateAndSettle());
    const auto takesFiles = [&] {
        return (GetWindowLongPtrW(window.hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0;
    };
    EXPECT_TRUE(takesFiles());

    const std::wstring text = platform::ToWide(dir.Write("Verdanthos_v2.txt", "00"));
    SendMessageW(window.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({text})), 0);
    EXPECT_EQ(bells, 1) << "not an update file";

    ASSERT_TRUE(window.UpdateUntilHeld(path));
    EXPECT_FALSE(takesFiles()) << "the refusal pointer while an update runs";
    const std::wstring other = platform::ToWide(dir.Write("Verdanthos_other.led", "00"));
    // Sent although the window has given up WS_EX_ACCEPTFILES. The shell would offer no drop then,
    // but one let go just before the change could still be queued, and it must be refused too.
    SendMessageW(window.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({other})), 0);
    EXPECT_EQ(bells, 2) << "an update runs";

    window.gate().Release();
    ASSERT_TRUE(PumpUntil([&] { return window.dialog().Controller().FinishedCount() == 2; }));
    ASSERT_TRUE(PumpUntil(takesFiles)) << "taken again";
    EXPECT_EQ(bells, 2);
}

}  // namespace
}  // namespace verdanthos::ui
