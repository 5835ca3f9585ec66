// Captures the dialog for the README, on a simulated module with USB frames slowed down
// so that a download lasts a few seconds.
// Usage (under an X server, e.g. xvfb-run): verdanthos-update-screenshot FILE.led DIR
// Chooses FILE.led as Open would and presses Update like a user, then writes into DIR:
//   screenshot-busy.png   mid-download, Open, Update and Exit disabled
//   screenshot.png        once the update has ended
// ImageMagick's import grabs the dialog's area of the screen.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "res/resource.h"
#include "session/backend.h"
#include "sim/simulated_bus.h"
#include "sim/simulated_module.h"
#include "ui/window_command_line.h"
#include "ui/wx/my_usb_hid_test_app.h"
#include "ui/wx/my_usb_hid_test_app_dlg.h"

namespace {

using namespace std::chrono_literals;
using verdanthos::UpdateOutcome;
using verdanthos::ui::CMyUsbHidTestAppDlg;

// Runs the window's events until done holds or the time is up; false when it is up.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        wxTheApp->ProcessPendingEvents();
        wxEventLoopBase::GetActive()->DispatchTimeout(5);
    }
    return true;
}

void Press(CMyUsbHidTestAppDlg& dialog, int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(dialog.FindWindow(id));
    dialog.FindWindow(id)->GetEventHandler()->ProcessEvent(event);
}

// Grabs the dialog's area of the screen into out. The window thread handles no events
// meanwhile, so the picture is the window as it stands now.
bool Grab(CMyUsbHidTestAppDlg& dialog, const std::string& out) {
    const wxRect area = dialog.GetScreenRect();
    const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                             std::to_string(area.x) + "+" + std::to_string(area.y);
    // An argument vector, no shell: the output path is passed as it stands.
    const char* const command[] = {"import",     "-window", "root",      "-crop",
                                   crop.c_str(), "+repage", out.c_str(), nullptr};
    if (wxExecute(command, wxEXEC_SYNC | wxEXEC_NOEVENTS) != 0) {
        std::fprintf(stderr, "failed: import -crop %s %s\n", crop.c_str(), out.c_str());
        return false;
    }
    std::printf("%s: %dx%d\n", out.c_str(), area.width, area.height);
    return true;
}

// Lets GTK finish laying out and painting.
void Settle(std::chrono::milliseconds time) {
    RunUntil([] { return false; }, time);
}

int Capture(CMyUsbHidTestAppDlg& dialog, const std::string& updateFile, const std::string& dir) {
    dialog.Show();
    if (!RunUntil(
            [&] {
                return dialog.Controller().GetSession().WaitIdle(0ms) && dialog.IsShownOnScreen();
            },
            10s)) {
        std::fprintf(stderr, "the dialog did not start\n");
        return 1;
    }
    dialog.Controller().ChooseFile(verdanthos::ui::ChosenFileFromArgument(updateFile));
    Press(dialog, verdanthos::res::IDC_UPDATE);
    if (!RunUntil([&] { return dialog.m_progress.GetPos() >= 40; }, 60s)) {
        std::fprintf(stderr, "the simulated download did not get going\n");
        return 1;
    }
    Settle(100ms);
    if (!dialog.Controller().UpdateBusy()) {
        std::fprintf(stderr, "the update ended before the picture\n");
        return 1;
    }
    if (!Grab(dialog, dir + "/screenshot-busy.png")) {
        return 1;
    }
    if (!RunUntil([&] { return dialog.Controller().LastOutcome() == UpdateOutcome::Completed; },
                  120s)) {
        std::fprintf(stderr, "the simulated update did not complete\n");
        return 1;
    }
    Settle(500ms);
    return Grab(dialog, dir + "/screenshot.png") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.led DIR\n", argv[0]);
        return 2;
    }
    const std::string updateFile = argv[1];
    const std::string dir = argv[2];
    int wxArgc = 1;
    wxApp::SetInstance(new verdanthos::ui::CMyUsbHidTestApp);
    if (!wxEntryStart(wxArgc, argv)) {
        std::fprintf(stderr, "no X display (run under xvfb-run)\n");
        return 1;
    }
    int result = 1;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        namespace session = verdanthos::session;
        namespace sim = verdanthos::sim;
        // 30 ms a USB frame: a download of the sample takes a few seconds.
        sim::SimulatedModule module;
        sim::SimulatedBus bus(sim::BusTiming{30ms});
        bus.AddModule("sim-usb-1", session::DefaultVid(), session::DefaultPid(), module, true);
        auto* dialog = new CMyUsbHidTestAppDlg(bus);
        result = Capture(*dialog, updateFile, dir);
        delete dialog;
    }
    wxEntryCleanup();
    return result;
}
