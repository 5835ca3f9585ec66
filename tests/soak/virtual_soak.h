// One whole update of a random plan on virtual time, deterministic.
#pragma once

#include <cstdint>

#include "soak/random_plan.h"
#include "soak/soak_check.h"

namespace verdanthos::test {

SoakResult RunOnVirtualTime(const SoakPlan& soak, const std::string& updateFilePath);

}  // namespace verdanthos::test
