#include "gui_test_support.h"

#include <wx/textctrl.h>

#include "res/resource.h"
#include "session/backend.h"

namespace verdanthos::ui::test {

SimulatedWindow::SimulatedWindow(sim::FaultPlan plan, sim::BusTiming timing, bool present)
    : m_module(std::move(plan)), m_bus(timing) {
    m_bus.AddModule("sim-usb-1", session::DefaultVid(), session::DefaultPid(), m_module, present);
    m_dialog = new CMyUsbHidTestAppDlg(m_bus);
    m_dialog->Controller().SetTimeSource(FixedTime);
}

SimulatedWindow::~SimulatedWindow() {
    delete m_dialog;
}

bool SimulatedWindow::ShowAndWaitForStartUp() {
    m_dialog->Show();
    return PumpUntil([&] {
        const auto lines = LogLines();
        return !lines.empty() &&
               (lines.back() == Line("Device Disconnected.") ||
                lines.back() == Line("Found the Verdanthos-USB Device.") ||
                lines.back() == Line("Error: The update device has no response!"));
    });
}

std::vector<std::string> SimulatedWindow::LogLines() const {
    const auto* log = wxDynamicCast(m_dialog->FindWindow(res::IDC_LOG), wxTextCtrl);
    const std::string text = log->GetValue().utf8_string();
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end + 2 - start));
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

bool SimulatedWindow::WaitSessionIdle(std::chrono::milliseconds timeout) {
    return PumpUntil([&] { return m_dialog->Controller().GetSession().WaitIdle(0ms); }, timeout);
}

}  // namespace verdanthos::ui::test
