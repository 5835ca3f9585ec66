// What a soak run must never do: end in an outcome its plan did not cause, or say
// "completed" with flash that differs from the image, "interrupted" when the whole image was
// accepted or the module is not left in its loader, or send data to a loader that came back
// after the restart timeout.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "soak/random_plan.h"
#include "update/update_procedure.h"

namespace verdanthos::test {

struct SoakResult {
    std::optional<UpdateOutcome> outcome;  // nullopt: the run did not end in time
    bool flashEqualsImage = false;
    bool inLoader = false;         // the module in its loader when the run ended
    std::uint32_t dataFrames = 0;  // data frames the module received over the run
    std::vector<std::string> log;  // the messages, for telling what went wrong
};

// Empty when the result is one the plan allows, else what is wrong.
// How far from the restart timeout a loader's return is clearly on one side of it in real
// time; nearer, either outcome may stand.
inline constexpr std::chrono::milliseconds kRestartRaceMargin{100};

std::string Violation(const SoakPlan& soak, const SoakResult& result);
const char* Name(UpdateOutcome outcome);

}  // namespace verdanthos::test
