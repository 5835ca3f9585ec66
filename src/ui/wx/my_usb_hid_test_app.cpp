#include "ui/wx/my_usb_hid_test_app.h"

#include <wx/init.h>
#include <wx/log.h>
#include <wx/msgout.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "ui/system_refusal.h"
#include "ui/wx/my_usb_hid_test_app_dlg.h"

namespace verdanthos::ui {

CMyUsbHidTestApp::CMyUsbHidTestApp() : m_commandLine(ParseWindowCommandLine({})) {}

CMyUsbHidTestApp::CMyUsbHidTestApp(WindowCommandLine commandLine)
    : m_commandLine(std::move(commandLine)) {}

bool CMyUsbHidTestApp::OnInit() {
    return true;
}

int CMyUsbHidTestApp::OnRun() {
    try {
        return RunDialog();
    } catch (...) {
        const SystemRefusal refusal = DescribeCurrentException();
        std::cerr << GetAppName().utf8_string() << ": " << refusal.text << "\n" << std::flush;
        return refusal.exitCode;
    }
}

int CMyUsbHidTestApp::RunDialog() {
    session::BackendError error;
    std::optional<session::Backend> backend = session::MakeBackend(m_commandLine.options, error);
    if (!backend) {
        std::cerr << GetAppName().utf8_string() << ": " << error.text << "\n";
        return 2;
    }
    {
        CMyUsbHidTestAppDlg dialog(*backend->bus);
        if (m_commandLine.file) {
            dialog.Controller().ChooseFile(*m_commandLine.file);
        }
        SetTopWindow(&dialog);
        dialog.ShowModal();
        SetTopWindow(nullptr);
    }
    return 0;
}

int RunWindowProgram(int argc, char** argv) {
    const std::string program =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "verdanthos-update";
    WindowCommandLine commandLine =
        ParseWindowCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    switch (commandLine.action) {
        case WindowCommandLine::Action::Help:
            std::cout << WindowUsage(program) << std::flush;
            return 0;
        case WindowCommandLine::Action::Version:
            std::cout << "verdanthos-update " << VERDANTHOS_VERSION << "\n" << std::flush;
            return 0;
        case WindowCommandLine::Action::Error:
            std::cerr << program << ": " << commandLine.error << "\nTry '" << program
                      << " --help'.\n";
            return 2;
        case WindowCommandLine::Action::Run:
            break;
    }
    // What the toolkit reports (no display, say) goes to the terminal, not into a box.
    delete wxMessageOutput::Set(new wxMessageOutputStderr);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxApp::SetInstance(new CMyUsbHidTestApp(std::move(commandLine)));
    // Every argument has been read: the toolkit gets the program's name only.
    int wxArgc = std::min(argc, 1);
    return wxEntry(wxArgc, argv);
}

}  // namespace verdanthos::ui
