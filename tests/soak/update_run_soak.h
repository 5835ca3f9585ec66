// One whole update of a plan through the one-module run, in real time: the session thread,
// the transport, the simulated bus and the run's restart timeout. A loader that the run did
// not wait for is let arrive before the result is judged, so whatever it was sent counts.
#pragma once

#include <string>

#include "soak/random_plan.h"
#include "soak/soak_check.h"

namespace verdanthos::test {

SoakResult RunThroughUpdateRun(const SoakPlan& soak, const std::string& updateFilePath);

}  // namespace verdanthos::test
