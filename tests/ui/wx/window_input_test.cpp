// What reaches the window besides its buttons' clicks: Open, Update and Exit shown
// disabled while an update runs, Open and Update while the module restarts, the command
// line's FILE and a dropped file chosen as Open would choose them, and the X window
// destroyed by another client.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/dnd.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gated_bus.h"
#include "gui_test_support.h"
#include "res/resource.h"
#include "session/backend.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "ui/window_command_line.h"
#include "window_cases.h"

namespace verdanthos::ui {
namespace {

using namespace std::chrono_literals;
using test::Click;
using test::Line;
using test::PumpUntil;

constexpr int kLoaderOpen = 2;  // the scan after the restart opens the loader's device

// The dialog over a simulated module behind a bus that can hold the update where it
// closes the loader's device: after its last line, still running.
class HeldWindow {
public:
    // The members are built first, gate_ around bus_. The module then joins the bus before the
    // dialog exists, so the dialog's first scan finds it.
    explicit HeldWindow(sim::FaultPlan plan = {})
        : module_(std::move(plan)), bus_(timing_), gate_(bus_) {
        bus_.AddModule("sim-usb-1", session::DefaultVid(), session::DefaultPid(), module_, true);
        dialog_ = std::make_unique<CMyUsbHidTestAppDlg>(gate_);
        // With a fixed time, log lines come out the same on each run and can be compared whole
        // with Line().
        dialog_->Controller().SetTimeSource(test::FixedTime);
    }
    // The release comes first: a test that stops at a failed ASSERT may leave the update waiting
    // at the gate, and the dialog could then not be torn down in an orderly way. The dialog goes
    // next, while the gate, bus and module it uses still exist. Tests that have already released
    // the gate release it here a second time.
    ~HeldWindow() {
        gate_.Release();
        dialog_.reset();
    }

    CMyUsbHidTestAppDlg& dialog() { return *dialog_; }
    test::GatedBus& gate() { return gate_; }
    // Splits the log pane's text at each "\r\n" and keeps that ending on the line, so that entries
    // compare equal to Line(). Text after the last ending is left out, and an empty log gives an
    // empty vector, on which back() must not be called.
    std::vector<std::string> LogLines() const {
        const auto* log = wxDynamicCast(dialog_->FindWindow(res::IDC_LOG), wxTextCtrl);
        const std::string text = log->GetValue().utf8_string();
        std::vector<std::string> lines;
        std::size_t start = 0;
        // For "ab\r\ncd\r\n" the first end is 2, giving the four characters from 0, and start
        // moves to 4. The second end is 6, start becomes 8, and the next find returns npos.
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            lines.push_back(text.substr(start, end + 2 - start));
        }
        return lines;
    }
    // Settled means an idle session and exactly the two lines of the start-up scan; a third line
    // would make this time out and return false. WaitIdle gets a zero timeout so that it only
    // polls and leaves the event loop free to deliver the lines.
    bool ShowAndSettle() {
        dialog_->Show();
        return PumpUntil([&] {
            return dialog_->Controller().GetSession().WaitIdle(0ms) && LogLines().size() == 2;
        });
    }
    // Chooses the file and presses Update; true once the update is held after its last line.
    bool UpdateUntilHeld(const std::string& path) {
        // The hold is set before the click, because the click starts the update and the gate has
        // to know by then which open's close to stop.
        gate_.HoldCloseOfOpen(kLoaderOpen);
        dialog_->Controller().ChooseFile(ChosenFileFromArgument(path));
        Click(*dialog_, res::IDC_UPDATE);
        // Both conditions are needed: the gate tells that the update has reached the close, the
        // last line that the log pane has caught up with it. Call ShowAndSettle first, so that the
        // log has lines and back() is valid.
        return PumpUntil([&] {
            return gate_.Held() && LogLines().back() == Line("The Target updates successfully!");
        });
    }

private:
    // The order of these members matters: each is built from those above it, timing_ before bus_,
    // bus_ before gate_, and destruction runs the other way. Moving gate_ above bus_ would hand it
    // a bus not yet constructed.
    sim::SimulatedModule module_;
    sim::BusTiming timing_{};
    sim::SimulatedBus bus_;
    test::GatedBus gate_;
    std::unique_ptr<CMyUsbHidTestAppDlg> dialog_;
};

// The order is Open, Update, Exit. Tests compare against whole vectors and also use index 2 for
// Exit, so a new button belongs at the end.
std::vector<bool> ButtonsEnabled(CMyUsbHidTestAppDlg& dialog) {
    return {dialog.FindWindow(res::IDC_OPEN)->IsEnabled(),
            dialog.FindWindow(res::IDC_UPDATE)->IsEnabled(),
            dialog.FindWindow(res::IDC_EXIT)->IsEnabled()};
}

TEST(WindowButtons, DisabledWhileAnUpdateRunsAndEnabledAfter) {
    verdanthos::test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_test.led", sim::ToUpdateText(sim::MakeImageOfSize(620, 62)));
    HeldWindow window;
    ASSERT_TRUE(window.ShowAndSettle());
    const std::vector<bool> enabled = {true, true, true};
    const std::vector<bool> disabled = {false, false, false};
    EXPECT_EQ(ButtonsEnabled(window.dialog()), enabled);
    // Update pressed from the keyboard: the focus is there.
    wxWindow* update = window.dialog().FindWindow(res::IDC_UPDATE);
    // Keyboard focus is only reported for an active window, so the test waits for activation
    // before it sets the focus and then waits for the focus itself.
    window.dialog().Raise();
    ASSERT_TRUE(PumpUntil([&] { return window.dialog().IsActive(); }, 5s));
    update->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == update; }, 2s));

    ASSERT_TRUE(window.UpdateUntilHeld(path));
    // The log already reports success here, but the loader's device is not yet closed. The buttons
    // follow the end of the update, not its last line.
    EXPECT_EQ(ButtonsEnabled(window.dialog()), disabled);
    EXPECT_TRUE(window.dialog().FindWindow(res::IDC_LOG)->IsEnabled()) << "the log still scrolls";

    window.gate().Release();
    ASSERT_TRUE(PumpUntil([&] { return ButtonsEnabled(window.dialog()) == enabled; }));
    EXPECT_EQ(window.dialog().Controller().LastOutcome(), UpdateOutcome::Completed);
    EXPECT_FALSE(window.dialog().Controller().UpdateBusy());
    // A disabled button cannot keep the focus, so finding it on Update again shows that the window
    // put it back after enabling the button.
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == update; }, 2s))
        << "the focus is back on Update";
}

TEST(WindowButtons, OpenAndUpdateStayDisabledWhileTheModuleRestartsAndExitWorks) {
    verdanthos::test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_test.led", sim::ToUpdateText(sim::MakeImageOfSize(186, 62)));
    sim::FaultPlan plan;
    plan.restartDelay = std::chrono::hours(1);  // not back before the test ends
    test::SimulatedWindow window(plan);
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    int asked = 0;
    // Stands in for the file dialog, which would otherwise wait for a user. It counts its calls
    // and returns false with no file chosen, so asked stays 0 only if the click on Open never gets
    // this far.
    dialog.SetFileChooser([&](wxWindow*, wxString&, wxString&) {
        ++asked;
        return false;
    });
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    dialog.Controller().ChooseFile(ChosenFileFromArgument(path));
    Click(dialog, res::IDC_UPDATE);
    const std::string waiting = Line("Wait for the Update Device to restart...");
    ASSERT_TRUE(PumpUntil(
        [&] { return !dialog.Controller().UpdateBusy() && window.LogLines().back() == waiting; }));
    ASSERT_TRUE(window.WaitSessionIdle());
    // The explicit bool return type is needed. Indexing a vector<bool> yields a proxy object, and
    // a deduced return type would hand back that proxy after the temporary vector it points into
    // is gone.
    ASSERT_TRUE(PumpUntil([&]() -> bool { return ButtonsEnabled(dialog)[2]; }, 2s));
    EXPECT_EQ(ButtonsEnabled(dialog), (std::vector<bool>{false, false, true}));

    // Taken before the clicks on the two grey buttons. The wait for an idle session after them
    // gives an update started by mistake the time to add its lines, which the comparison would
    // then show.
    const std::vector<std::string> lines = window.LogLines();
    Click(dialog, res::IDC_OPEN);
    Click(dialog, res::IDC_UPDATE);
    ASSERT_TRUE(window.WaitSessionIdle());
    EXPECT_EQ(window.LogLines(), lines) << "no second update amid this one";
    EXPECT_EQ(asked, 0);

    // Although the module is still an hour from returning, Exit does not wait for it. Its return
    // code is wxID_EXIT, whereas Escape and a window destroyed from outside give wxID_CANCEL.
    Click(dialog, res::IDC_EXIT);
    EXPECT_FALSE(dialog.IsShown()) << "Exit ends the window at once";
    EXPECT_EQ(dialog.GetReturnCode(), wxID_EXIT);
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
    // The file is chosen before the window is shown and scans. The expected log has its line
    // third, after both scan lines, so the choice has to be kept until the scan is done.
    dialog.Controller().ChooseFile(*line.file);
    dialog.Show();
    const std::vector<std::string> want = {Line("Device Connected."),
                                           Line("Found the Verdanthos-USB Device."),
                                           Line("Open Update File: " + path)};
    ASSERT_TRUE(PumpUntil([&] { return window.LogLines().size() == want.size(); }));
    EXPECT_EQ(window.LogLines(), want);

    Click(dialog, res::IDC_UPDATE);
    ASSERT_TRUE(PumpUntil(
        [&] { return dialog.Controller().LastOutcome() == UpdateOutcome::Completed; }, 30s));
}

class WindowDropTest : public ::testing::TestWithParam<cases::Drop> {};

// On the dialog and on its log pane alike.
TEST_P(WindowDropTest, ADroppedUpdateFileIsChosenAsOpenWould) {
    const cases::Drop& c = GetParam();
    verdanthos::test::TempDir dir;
    wxArrayString files;
    for (const char* name : c.names) {
        // The content "00" is enough because no update is run from these files; the test looks
        // only at whether the drop is taken and what is logged.
        files.push_back(wxString::FromUTF8(dir.Write(name, "00")));
    }
    // Each target gets a fresh window, so the log starts again with the two scan lines and the
    // first drop cannot affect the second.
    for (const bool onLog : {false, true}) {
        SCOPED_TRACE(onLog ? "on the log pane" : "on the dialog");
        test::SimulatedWindow window;
        CMyUsbHidTestAppDlg& dialog = window.dialog();
        ASSERT_TRUE(window.ShowAndWaitForStartUp());
        wxWindow& target =
            onLog ? *dialog.FindWindow(res::IDC_LOG) : static_cast<wxWindow&>(dialog);
        // The handler is called directly, with no real drag through the X server. The cast also
        // checks that a file drop target is installed on this window.
        auto* drop = dynamic_cast<wxFileDropTarget*>(target.GetDropTarget());
        ASSERT_NE(drop, nullptr);

        EXPECT_EQ(drop->OnDropFiles(10, 10, files), c.taken);
        ASSERT_TRUE(window.WaitSessionIdle());
        ASSERT_TRUE(PumpUntil([] { return true; }));
        std::vector<std::string> want = {Line("Device Connected."),
                                         Line("Found the Verdanthos-USB Device.")};
        if (c.taken) {
            want.push_back(Line("Open Update File: " + files[0].utf8_string()));
        }
        // Waits for at least the expected number of lines, so a surplus line ends up in the
        // comparison below, where it is printed, instead of causing a bare timeout. For a refused
        // drop the two scan lines already satisfy it.
        ASSERT_TRUE(PumpUntil([&] { return window.LogLines().size() >= want.size(); }, 2s));
        EXPECT_EQ(window.LogLines(), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Drops, WindowDropTest, ::testing::ValuesIn(cases::kDrops),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(WindowDrop, RefusedWhileAnUpdateRuns) {
    verdanthos::test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_test.led", sim::ToUpdateText(sim::MakeImageOfSize(186, 62)));
    HeldWindow window;
    ASSERT_TRUE(window.ShowAndSettle());
    ASSERT_TRUE(window.UpdateUntilHeld(path));
    // Counted after the update's last line, so an equal count at the end means that neither the
    // refused drop nor the end of the update logged anything.
    const std::size_t lines = window.LogLines().size();
    wxArrayString files;
    files.push_back(wxString::FromUTF8(dir.Write("Verdanthos_other.led", "00")));
    auto* drop = dynamic_cast<wxFileDropTarget*>(window.dialog().GetDropTarget());
    ASSERT_NE(drop, nullptr);
    EXPECT_FALSE(drop->OnDropFiles(10, 10, files));
    window.gate().Release();
    // The count runs from the window's start and includes what finished before the update, hence 2
    // and not 1.
    ASSERT_TRUE(PumpUntil([&] { return window.dialog().Controller().FinishedCount() == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return window.dialog().Controller().GetSession().WaitIdle(0ms); }));
    EXPECT_EQ(window.LogLines().size(), lines) << "nothing logged for the refused drop";
}

// Escape after Update was clicked with the mouse: the real key, through the X server, to
// whatever has the focus once Update has greyed.
struct EscapeCase {
    const char* name;
    bool restartWait;  // pressed while the module restarts; else while the update runs
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowEscapeKey : public ::testing::TestWithParam<EscapeCase> {};

// UpdateUntilHeld is not used, since the click must be a real one that moves the focus to Update.
// In both cases the window ends with wxID_CANCEL; they differ in whether it ends at once or only
// after the running update.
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
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    ASSERT_TRUE(window.ShowAndSettle());
    // Xvfb has no window manager to activate the window; this does what one would.
    dialog.Raise();
    ASSERT_TRUE(PumpUntil([&] { return dialog.IsActive(); }, 5s));

    // Only the download case is held at the gate. In the restart case the module stays away, so
    // the update comes to rest by itself in the restart wait.
    if (!c.restartWait) {
        window.gate().HoldCloseOfOpen(kLoaderOpen);
    }
    dialog.Controller().ChooseFile(ChosenFileFromArgument(path));
    wxWindow* update = dialog.FindWindow(res::IDC_UPDATE);
    wxUIActionSimulator input;
    // Aims at the button's centre in screen coordinates: its top left corner plus half its size.
    input.MouseMove(update->GetScreenRect().GetPosition() + update->GetSize() / 2);
    input.MouseClick();
    const std::string last = Line(c.restartWait ? "Wait for the Update Device to restart..."
                                                : "The Target updates successfully!");
    ASSERT_TRUE(PumpUntil([&] {
        return !window.LogLines().empty() && window.LogLines().back() == last &&
               (c.restartWait ? dialog.Controller().GetSession().WaitIdle(0ms)
                              : window.gate().Held());
    }));
    // Once Update is disabled it can no longer receive keys. The focus has to have moved to a
    // control that is still enabled, or the Escape sent below would not reach the window.
    EXPECT_EQ(wxWindow::FindFocus(), dialog.FindWindow(res::IDC_LOG))
        << "the log pane holds the focus while Update is grey";

    input.Char(WXK_ESCAPE);
    if (c.restartWait) {
        EXPECT_TRUE(PumpUntil([&] { return !dialog.IsShown(); }, 5s)) << "ends at once";
    } else {
        // The key does not close the window yet, it only leaves a close pending, which the window
        // shows. After the release the window ends by itself and the pending notice is gone.
        ASSERT_TRUE(PumpUntil([&] { return dialog.ClosePendingShown(); }, 5s))
            << "the key reached the window";
        EXPECT_TRUE(dialog.IsShown()) << "the running update holds the window";
        window.gate().Release();
        EXPECT_TRUE(PumpUntil([&] { return !dialog.IsShown(); })) << "ends with the update";
        EXPECT_FALSE(dialog.ClosePendingShown());
        EXPECT_EQ(dialog.Controller().LastOutcome(), UpdateOutcome::Completed);
    }
    EXPECT_EQ(dialog.GetReturnCode(), wxID_CANCEL);
}

INSTANTIATE_TEST_SUITE_P(Moments, WindowEscapeKey,
                         ::testing::Values(EscapeCase{"during_the_download", false},
                                           EscapeCase{"during_the_restart_wait", true}),
                         [](const auto& param) { return std::string(param.param.name); });

// A drop the window does not take is told: the refusal pointer while an update runs, and
// the bell for a drop refused all the same (the wrong kind of file, or during an update).
TEST(WindowDrop, ARefusedDropIsTold) {
    verdanthos::test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_test.led", sim::ToUpdateText(sim::MakeImageOfSize(186, 62)));
    HeldWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    int bells = 0;
    dialog.SetBell([&] { ++bells; });
    ASSERT_TRUE(window.ShowAndSettle());
    auto* drop = dynamic_cast<wxFileDropTarget*>(dialog.FindWindow(res::IDC_LOG)->GetDropTarget());
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->OnDragOver(10, 10, wxDragCopy), wxDragCopy);

    wxArrayString text;
    text.push_back(wxString::FromUTF8(dir.Write("Verdanthos_v2.txt", "00")));
    EXPECT_FALSE(drop->OnDropFiles(10, 10, text));
    EXPECT_EQ(bells, 1) << "not an update file";

    ASSERT_TRUE(window.UpdateUntilHeld(path));
    // Dragging over the window only changes the pointer. The bell count goes from 1 to 2 across
    // this call and the drop below, so the drop alone rings.
    EXPECT_EQ(drop->OnDragOver(10, 10, wxDragCopy), wxDragNone) << "the refusal pointer";
    wxArrayString led;
    // This file has the same extension as the update file, unlike the .txt above, so it is the
    // running update that causes the refusal.
    led.push_back(wxString::FromUTF8(dir.Write("Verdanthos_other.led", "00")));
    EXPECT_FALSE(drop->OnDropFiles(10, 10, led));
    EXPECT_EQ(bells, 2) << "an update runs";

    window.gate().Release();
    ASSERT_TRUE(PumpUntil([&] { return dialog.Controller().FinishedCount() == 2; }));
    // Waits for Open to be enabled as well as for the count, so that the window has finished its
    // return to normal before the drag is tried again.
    ASSERT_TRUE(PumpUntil([&] { return dialog.FindWindow(res::IDC_OPEN)->IsEnabled(); }));
    EXPECT_EQ(drop->OnDragOver(10, 10, wxDragCopy), wxDragCopy) << "taken again";
    EXPECT_EQ(bells, 2);
}

// The X window's id, through GDK, which the toolkit has loaded.
unsigned long XWindowOf(wxWindow& window) {
    using GetWindow = void* (*)(void* widget);
    using GetXid = unsigned long (*)(void* gdkWindow);
    // Looking the functions up among the libraries already loaded spares the test GTK's headers
    // and a link to it. The result is 0 if either function is not found or the widget has no GDK
    // window yet, which the caller must check.
    const auto getWindow =
        reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    const auto getXid = reinterpret_cast<GetXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    if (getWindow == nullptr || getXid == nullptr) {
        return 0;
    }
    void* gdkWindow = getWindow(window.GetHandle());
    return gdkWindow != nullptr ? getXid(gdkWindow) : 0;
}

TEST(WindowDestroyedFromOutside, MidUpdateItEndsAsACloseOnceTheUpdateHasEnded) {
    verdanthos::test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_test.led", sim::ToUpdateText(sim::MakeImageOfSize(186, 62)));
    HeldWindow window;
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    ASSERT_TRUE(window.ShowAndSettle());
    ASSERT_TRUE(window.UpdateUntilHeld(path));

    // Another client destroys the window (a session manager, xkill) while the window is
    // quiet; GTK learns of it with the next X events it reads.
    const unsigned long xid = XWindowOf(dialog);
    ASSERT_NE(xid, 0u);
    // The command runs to its end before the test goes on, and any exit status but 0 stops the
    // test, including the one the shell gives when xdotool is not installed.
    ASSERT_EQ(std::system(("xdotool windowclose " + std::to_string(xid)).c_str()), 0);
    ASSERT_TRUE(PumpUntil([&] { return dialog.DestroyedFromOutside(); }));
    EXPECT_TRUE(dialog.IsShown()) << "the running update holds the window, as it holds a close";

    // The log and the bar still take lines; the update ends, and then the window.
    dialog.Controller().AppendLog("a line after the window has gone", 1, 1);
    dialog.SetProgressPos(50);
    window.gate().Release();
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsShown(); }));
    EXPECT_EQ(dialog.GetReturnCode(), wxID_CANCEL);
    EXPECT_EQ(dialog.Controller().FinishedCount(), 2);
    EXPECT_EQ(dialog.Controller().LastOutcome(), UpdateOutcome::Completed);
    // The link is checked only once the session is idle, because the window being hidden does not
    // by itself mean that the session has finished closing the device.
    ASSERT_TRUE(PumpUntil([&] { return dialog.Controller().GetSession().WaitIdle(0ms); }));
    EXPECT_FALSE(dialog.Controller().GetSession().link().Connected()) << "closed as the close box";
}

}  // namespace
}  // namespace verdanthos::ui
