#include "ui/win32/my_usb_hid_test_app.h"

#include <optional>

#include "platform/wide_text.h"
#include "session/backend.h"
#include "ui/system_refusal.h"
#include "ui/win32/app_title.h"
#include "ui/win32/my_usb_hid_test_app_dlg.h"
#include "ui/win32/win32_window_headers.h"
#include "ui/window_command_line.h"

namespace verdanthos::ui {
namespace {

// A window program has no console of its own: usage and errors go to the standard error
// it was given, else to the console it was started from, else into a message box.
void Tell(const std::string& text, bool error) {
    HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    // A failed write falls through to the console as well as a missing handle. The bytes go out as
    // UTF-8, while the later routes need UTF-16.
    if (out != nullptr && out != INVALID_HANDLE_VALUE &&
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        return;
    }
    const std::wstring wide = platform::ToWide(text);
    // Attaching fails when the parent has no console, which leaves the message box.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE) {
            WriteConsoleW(console, wide.c_str(), static_cast<DWORD>(wide.size()), &written,
                          nullptr);
            CloseHandle(console);
            return;
        }
    }
    MessageBoxW(nullptr, wide.c_str(), ApplicationTitle().c_str(),
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace

int CMyUsbHidTestApp::InitInstance(const std::vector<std::string>& args) {
    const std::string program = platform::ToUtf8(ApplicationTitle());
    const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
    const WindowCommandLine line = ParseWindowCommandLine(rest);
    switch (line.action) {
        case WindowCommandLine::Action::Help:
            Tell(WindowUsage(program), false);
            return 0;
        case WindowCommandLine::Action::Version:
            Tell("verdanthos-update " VERDANTHOS_VERSION "\n", false);
            return 0;
        case WindowCommandLine::Action::Error:
            Tell(program + ": " + line.error + "\nTry '" + program + " --help'.\n", true);
            return 2;
        case WindowCommandLine::Action::Run:
            break;
    }

    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    try {
        session::BackendError error;
        std::optional<session::Backend> backend = session::MakeBackend(line.options, error);
        if (!backend) {
            Tell(program + ": " + error.text + "\n", true);
            return 2;
        }
        CMyUsbHidTestAppDlg dialog(*backend->bus);
        if (line.file) {
            // Chosen as Open would choose it, logged once the start-up scan has run.
            dialog.Controller().ChooseFile(*line.file);
        }
        dialog.DoModal();
        return 0;
    } catch (...) {
        // A thread or memory the system refused: said, never an uncaught exception.
        const SystemRefusal refusal = DescribeCurrentException();
        Tell(program + ": " + refusal.text + "\n", true);
        return refusal.exitCode;
    }
}

}  // namespace verdanthos::ui
