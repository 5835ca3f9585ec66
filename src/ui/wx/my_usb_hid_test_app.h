// The application object: reads the command line, builds the bus and runs the dialog
// modally; the program ends when the dialog does.
#pragma once

#include <wx/app.h>

#include <optional>
#include <string>

#include "session/backend.h"

namespace verdanthos::ui {

class CMyUsbHidTestApp : public wxApp {
public:
    // Reads --simulate and --scenario FILE.
    bool OnInit() override;
    // Builds the bus and runs the dialog; gives 0 when the dialog ran (its result is not
    // used), 2 for a command line it cannot use.
    int OnRun() override;

    const session::BackendOptions& Options() const { return m_options; }

private:
    session::BackendOptions m_options;
    bool m_bRunDialog = false;
    int m_nExitCode = 0;
};

}  // namespace verdanthos::ui
