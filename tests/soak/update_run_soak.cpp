#include "soak/update_run_soak.h"

#include <memory>
#include <vector>

#include "base/mutex.h"
#include "session/update_run.h"
#include "sim/simulated_bus.h"
#include "sim/simulated_module.h"
#include "support/wait.h"

namespace verdanthos::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;
constexpr const char* kPort = "usb-1";

class LogLines : public session::UpdateRunListener {
public:
    void Log(const session::LogEvent& event) override {
        MutexLock lock(mutex_);
        lines_.push_back(event.text);
    }
    std::vector<std::string> Lines() const {
        MutexLock lock(mutex_);
        return lines_;
    }

private:
    mutable Mutex mutex_;
    std::vector<std::string> lines_ GUARDED_BY(mutex_);
};

}  // namespace

SoakResult RunThroughUpdateRun(const SoakPlan& soak, const std::string& updateFilePath) {
    sim::SimulatedModule module(soak.plan);
    sim::SimulatedBus bus({soak.frameLatency});
    bus.AddModule(kPort, kVid, kPid, module);
    LogLines heard;
    SoakResult result;
    {
        auto run = std::make_unique<session::UpdateRun>(
            bus,
            session::UpdateRunRequest{kVid, kPid, "", updateFilePath, "Verdanthos_soak.led",
                                      soak.restartTimeout.value_or(30s)},
            heard);
        run->Start();
        if (!soak.plan.startInLoader) {
            // Asked for its result only once the loader is back, as a front-end that polls
            // may be: the clock alone decides whether it came back in time, and a loader that
            // did not is sent nothing, even before the run is asked.
            const bool back = Eventually(
                [&] {
                    return module.mode() == sim::SimulatedModule::Mode::Loader &&
                           bus.Present(kPort);
                },
                std::chrono::duration_cast<std::chrono::milliseconds>(soak.plan.restartDelay) +
                    10s);
            if (back && bus.WaitEventsDelivered(5s)) {
                result.log.push_back("(the loader came back before the result was asked)");
            }
        }
        result.outcome = run->Wait().outcome;
        if (result.outcome == UpdateOutcome::AwaitingRestart) {
            // The loader comes back after all: its arrival reaches the session, which is
            // still there to send it something if it would.
            if (Eventually([&] { return bus.Present(kPort); }) && bus.WaitEventsDelivered(5s)) {
                result.log.push_back("(the loader came back after the result)");
            }
        }
        run.reset();  // the arrivals queued before the session goes are handled first
    }
    std::vector<std::string> lines = heard.Lines();
    result.log.insert(result.log.begin(), lines.begin(), lines.end());
    result.flashEqualsImage = module.Flash() == soak.image;
    result.inLoader = module.mode() == sim::SimulatedModule::Mode::Loader;
    result.dataFrames = module.DataFramesReceived();
    return result;
}

}  // namespace verdanthos::test
