/*
 * Runs the real dialog over a simulated bus and judges its progress from the log pane's text and
 * the session's idle state.
 */
#include "gui_test_support.h"

#include <wx/textctrl.h>

#include "res/resource.h"
#include "session/backend.h"

namespace verdanthos::ui::test {

SimulatedWindow::SimulatedWindow(sim::FaultPlan plan, sim::BusTiming timing, bool present)
    : m_module(std::move(plan)), m_bus(timing) {
    m_bus.AddModule("sim-usb-1", session::DefaultVid(), session::DefaultPid(), m_module, present);
    m_dialog = new CMyUsbHidTestAppDlg(m_bus);
    // Set before the first show, so start-up lines already carry the time Line() expects.
    m_dialog->Controller().SetTimeSource(FixedTime);
}

SimulatedWindow::~SimulatedWindow() {
    // Deleted here because the members, including the bus the dialog was given, are destroyed
    // after this body.
    delete m_dialog;
}

bool SimulatedWindow::ShowAndWaitForStartUp() {
    m_dialog->Show();
    return PumpUntil([&] {
        const auto lines = LogLines();
        // "Device Connected." alone does not end the wait.
        return !lines.empty() &&
               (lines.back() == Line("Device Disconnected.") ||
                lines.back() == Line("Found the Verdanthos-USB Device.") ||
                lines.back() == Line("Error: The update device has no response!"));
    });
}

std::vector<std::string> SimulatedWindow::LogLines() const {
    const auto* log = wxDynamicCast(m_dialog->FindWindow(res::IDC_LOG), wxTextCtrl);
    const std::string text = log->GetValue().utf8_string();
    return transcript::SplitLog(text);
}

bool SimulatedWindow::WaitSessionIdle(std::chrono::milliseconds timeout) {
    // A zero timeout only polls; blocking here would stall a scan waiting for this thread's
    // answer.
    return PumpUntil([&] { return m_dialog->Controller().GetSession().WaitIdle(0ms); }, timeout);
}

}  // namespace verdanthos::ui::test
