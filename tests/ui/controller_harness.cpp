/*
 * Sets up the controller for tests and drives it from the test's thread. Bus calls pass through
 * the gated bus and the out-of-memory bus to the simulated bus and its module, while tasks posted
 * to the fake view run when Settle pumps it. The view's two timer callbacks lead back into the
 * controller.
 */
#include "controller_harness.h"

#include "session/backend.h"
#include "sim/update_file_builder.h"

namespace verdanthos::ui::test {
namespace {

std::tm FixedTime() {
    std::tm time{};
    time.tm_hour = 12;
    time.tm_min = 34;
    time.tm_sec = 56;
    return time;
}

// Overrides whatever delay the plan brought with it.
sim::FaultPlan WithRestartDelay(sim::FaultPlan plan, std::chrono::milliseconds delay) {
    plan.restartDelay = delay;
    return plan;
}

}  // namespace

std::string Line(const std::string& message) {
    return message + " (12:34:56)\r\n";
}

std::string LogCall(const std::string& message) {
    return "log " + Line(message);
}

ControllerHarness::ControllerHarness(bool present, sim::FaultPlan plan,
                                     std::chrono::milliseconds restartDelay)
    : module(WithRestartDelay(std::move(plan), restartDelay)),
      simulatedBus(sim::BusTiming{std::chrono::microseconds(0)}) {
    simulatedBus.AddModule(kModulePort, session::DefaultVid(), session::DefaultPid(), module,
                           present);
    controller = std::make_unique<MainWindowController>(bus, view);
    controller->SetTimeSource(FixedTime);
    view.onEndTimer = [this] { controller->OnEndTimer(); };
    view.onRestartTimer = [this] { controller->OnRestartTimer(); };
}

ControllerHarness::~ControllerHarness() {
    // A session thread held in a close would keep the controller from ending.
    bus.Release();
    controller.reset();
}

bool ControllerHarness::ShowAndSettle() {
    controller->OnShowWindow(true);
    return Settle();
}

bool ControllerHarness::Settle(std::chrono::milliseconds timeout) {
    return view.PumpUntil(
        [&] {
            // Asks without waiting, so that pumping goes on. The session comes first: a task
            // posted before it fell idle is then still counted.
            return controller->GetSession().WaitIdle(std::chrono::milliseconds(0)) &&
                   view.WaitingTasks() == 0;
        },
        timeout);
}

std::string ControllerHarness::OfferUpdateFile(const std::vector<std::uint8_t>& image) {
    const std::string path = dir_.Write("Verdanthos_test.led", sim::ToUpdateText(image));
    // The answer stays set, so later asks get the same file.
    view.fileAnswer = ChosenFile{path, "Verdanthos_test.led"};
    return path;
}

}  // namespace verdanthos::ui::test
