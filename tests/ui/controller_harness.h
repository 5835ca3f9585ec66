// The controller over a fake view and a simulated module on a zero-latency bus that can run
// out of memory, with the log's clock fixed at 12:34:56. The test's thread is the window
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "fake_main_window_view.h"
#include "gated_bus.h"
#include "sim/simulated_bus.h"
#include "sim/simulated_module.h"
#include "support/out_of_memory_bus.h"
#include "support/temp_dir.h"
#include "ui/main_window_controller.h"

namespace verdanthos::ui::test {

// A line with both flags at the fixed time, as the log shows it.
std::string Line(const std::string& message);
// The same, as the fake view records its append.
std::string LogCall(const std::string& message);

class ControllerHarness {
public:
    // The restart is only waited for; most tests need it quick.
    static constexpr std::chrono::milliseconds kQuickRestart{10};
    // Where the module is plugged in (its identity).
    static constexpr const char* kModulePort = "sim-usb-1";

    // The module is back in its loader restartDelay after it leaves the bus to restart.
    explicit ControllerHarness(bool present = true, sim::FaultPlan plan = {},
                               std::chrono::milliseconds restartDelay = kQuickRestart);
    ~ControllerHarness();

    // Shows the window and pumps until the first scan has ended and the window has shown
    // what it said.
    bool ShowAndSettle();
    // Pumps until the session has nothing left to do and the window has run every task.
    bool Settle(std::chrono::milliseconds timeout = 10s);
    // Writes an update file of the image and has the file chooser answer with it.
    std::string OfferUpdateFile(const std::vector<std::uint8_t>& image);
    bool Connected() { return controller->GetSession().link().Connected(); }

    sim::SimulatedModule module;
    sim::SimulatedBus simulatedBus;
    verdanthos::test::OutOfMemoryBus memory{simulatedBus};
    GatedBus bus{memory};
    FakeMainWindowView view;
    std::unique_ptr<MainWindowController> controller;

private:
    verdanthos::test::TempDir dir_;
};

}  // namespace verdanthos::ui::test
