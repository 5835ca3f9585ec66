// The application object: runs the dialog modally over the bus the command line asks for;
// the program ends when the dialog does.
#pragma once

#include <wx/app.h>

#include "ui/window_command_line.h"

namespace verdanthos::ui {

class CMyUsbHidTestApp : public wxApp {
public:
    // The hardware, no file chosen.
    CMyUsbHidTestApp();
    // As the command line (a Run) asks.
    explicit CMyUsbHidTestApp(WindowCommandLine commandLine);

    // Nothing to read: the command line was read before the toolkit started.
    bool OnInit() override;
    // Builds the bus and runs the dialog, with FILE chosen when one was given; gives 0
    // when the dialog ran (its result is not used), 2 when the bus cannot be built, 11 with
    // a line on standard error when the system refuses a thread or memory.
    int OnRun() override;

    const session::BackendOptions& Options() const { return m_commandLine.options; }

private:
    int RunDialog();

    WindowCommandLine m_commandLine;
};

// The program: answers --help and --version (standard output) and a wrong command line
// (standard error, 2) without a display, else starts the toolkit and runs the dialog.
int RunWindowProgram(int argc, char** argv);

}  // namespace verdanthos::ui
