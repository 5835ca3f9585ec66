// Captures the dialog after a whole simulated update, for the README.
// Usage (under an X server, e.g. xvfb-run): verdanthos-update-screenshot FILE.led OUT.png
// Presses Open (answering with FILE.led) and Update like a user, waits for the end of
// the update, then has ImageMagick's import grab the dialog's area of the screen.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "res/resource.h"
#include "session/backend.h"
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

int Capture(CMyUsbHidTestAppDlg& dialog, const std::string& updateFile, const std::string& out) {
    dialog.SetFileChooser([&](wxWindow*, wxString& path, wxString& name) {
        const wxFileName file(wxString::FromUTF8(updateFile));
        path = file.GetFullPath();
        name = file.GetFullName();
        return true;
    });
    dialog.Show();
    if (!RunUntil(
            [&] {
                return dialog.Controller().GetSession().WaitIdle(0ms) && dialog.IsShownOnScreen();
            },
            10s)) {
        std::fprintf(stderr, "the dialog did not start\n");
        return 1;
    }
    Press(dialog, verdanthos::res::IDC_OPEN);
    Press(dialog, verdanthos::res::IDC_UPDATE);
    if (!RunUntil([&] { return dialog.Controller().LastOutcome() == UpdateOutcome::Completed; },
                  60s)) {
        std::fprintf(stderr, "the simulated update did not complete\n");
        return 1;
    }
    // Let GTK finish laying out and painting the last lines and the full bar.
    RunUntil([] { return false; }, 500ms);

    const wxRect area = dialog.GetScreenRect();
    const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                             std::to_string(area.x) + "+" + std::to_string(area.y);
    // An argument vector, no shell: the output path is passed as it stands.
    const char* const command[] = {"import",     "-window", "root",      "-crop",
                                   crop.c_str(), "+repage", out.c_str(), nullptr};
    if (wxExecute(command, wxEXEC_SYNC) != 0) {
        std::fprintf(stderr, "failed: import -crop %s %s\n", crop.c_str(), out.c_str());
        return 1;
    }
    std::printf("%s: %dx%d\n", out.c_str(), area.width, area.height);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.led OUT.png\n", argv[0]);
        return 2;
    }
    const std::string updateFile = argv[1];
    const std::string out = argv[2];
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
        session::BackendOptions options;
        options.simulate = true;
        options.vendorId = session::DefaultVid();
        options.productId = session::DefaultPid();
        session::BackendError error;
        auto backend = session::MakeBackend(options, error);
        if (backend) {
            auto* dialog = new CMyUsbHidTestAppDlg(*backend->bus);
            result = Capture(*dialog, updateFile, out);
            delete dialog;
        } else {
            std::fprintf(stderr, "%s\n", error.text.c_str());
        }
    }
    wxEntryCleanup();
    return result;
}
