// What a soak run must never do: end in an outcome its plan did not cause, or say
// "completed" with flash that differs from the image.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "soak/random_plan.h"
#include "update/update_procedure.h"

namespace verdanthos::test {

struct SoakResult {
    std::optional<UpdateOutcome> outcome;  // nullopt: the run did not end in time
    bool flashEqualsImage = false;
    std::vector<std::string> log;  // the messages, for telling what went wrong
};

// Empty when the result is one the plan allows, else what is wrong.
std::string Violation(const SoakPlan& soak, const SoakResult& result);
const char* Name(UpdateOutcome outcome);

}  // namespace verdanthos::test
