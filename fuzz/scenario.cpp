// Scenario text of any shape: never a crash, a hang or undefined behaviour, and what is
// accepted lies within the stated ranges.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "sim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace verdanthos::sim;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto scenario = ParseScenario(text, error);
    if (!scenario) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const auto hour = std::chrono::microseconds(kMaxScenarioDelayUs);
    const auto zero = std::chrono::microseconds(0);
    FUZZ_CHECK(scenario->openError >= 0 &&
               static_cast<std::uint64_t>(scenario->openError) <= kMaxScenarioOsError);
    FUZZ_CHECK(scenario->plan.restartDelay >= zero && scenario->plan.restartDelay <= hour);
    FUZZ_CHECK(scenario->plan.replyDelay >= zero && scenario->plan.replyDelay <= hour);
    FUZZ_CHECK(scenario->timing.frameLatency >= zero && scenario->timing.frameLatency <= hour);
    for (const auto& [frame, delay] : scenario->plan.dataFrameDelays) {
        FUZZ_CHECK(frame >= 1 && delay >= zero && delay <= hour);
    }
    FUZZ_CHECK(!scenario->plan.silentDataFrames.contains(0));
    // The delays as the bus uses them: added to a time point, which must not overflow.
    const auto later = std::chrono::steady_clock::now() + scenario->timing.frameLatency +
                       scenario->plan.replyDelay + scenario->plan.restartDelay;
    FUZZ_CHECK(later >= std::chrono::steady_clock::time_point{});
    return 0;
}
