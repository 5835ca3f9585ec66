/*
 * Turns the command line into backend options, then runs the dialog over the bus built from them.
 * OnInit leaves its outcome in members, and OnRun, which wx calls after it, either returns the
 * stored exit code or builds the backend and shows the dialog.
 */
#include "ui/wx/my_usb_hid_test_app.h"

#include <wx/cmdline.h>
#include <wx/msgout.h>

#include <iostream>

#include "ui/wx/my_usb_hid_test_app_dlg.h"

namespace verdanthos::ui {

bool CMyUsbHidTestApp::OnInit() {
    // Usage and errors go to the terminal, not into message boxes.
    delete wxMessageOutput::Set(new wxMessageOutputStderr);

    static const wxCmdLineEntryDesc kOptions[] = {
        {wxCMD_LINE_SWITCH, "h", "help", "show this help", wxCMD_LINE_VAL_NONE,
         wxCMD_LINE_OPTION_HELP},
        {wxCMD_LINE_SWITCH, nullptr, "simulate",
         "use the built-in simulated module instead of hardware", wxCMD_LINE_VAL_NONE, 0},
        {wxCMD_LINE_OPTION, nullptr, "scenario", "JSON file of faults and timing for --simulate",
         wxCMD_LINE_VAL_STRING, 0},
        {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
    };
    wxCmdLineParser parser(kOptions, argc, argv);
    parser.SetLogo("Writes new firmware into the Verdanthos USB MIDI sound module.");
    switch (parser.Parse(true)) {
        case -1:  // --help, shown
            m_nExitCode = 0;
            // Returning false would end the program before OnRun, with the toolkit's own failure
            // status instead of m_nExitCode.
            return true;
        case 0:
            break;
        default:
            m_nExitCode = 2;
            return true;
    }
    m_options.simulate = parser.Found("simulate");
    wxString scenario;
    if (parser.Found("scenario", &scenario)) {
        m_options.scenarioPaths = {scenario.utf8_string()};
    }
    m_options.vendorId = session::DefaultVid();
    m_options.productId = session::DefaultPid();
    m_bRunDialog = true;
    return true;
}

int CMyUsbHidTestApp::OnRun() {
    if (!m_bRunDialog) {
        return m_nExitCode;
    }
    session::BackendError error;
    std::optional<session::Backend> backend = session::MakeBackend(m_options, error);
    if (!backend) {
        std::cerr << GetAppName().utf8_string() << ": " << error.text << "\n";
        return 2;
    }
    {
        // The dialog uses the backend's bus, so this inner block destroys it while the backend
        // still exists.
        CMyUsbHidTestAppDlg dialog(*backend->bus);
        SetTopWindow(&dialog);
        dialog.ShowModal();
        // Cleared before the dialog's destructor runs, so that the application does not point at a
        // dying window.
        SetTopWindow(nullptr);
    }
    return 0;
}

}  // namespace verdanthos::ui
