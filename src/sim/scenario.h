// A scenario file: the simulated module's faults and timing, as JSON.
#pragma once

#include <optional>
#include <string>

#include "sim/fault_plan.h"
#include "sim/simulated_bus.h"

namespace verdanthos::sim {

struct Scenario {
    FaultPlan plan;
    // Full-speed USB by default, so a simulated update takes as long as a real one would.
    BusTiming timing{std::chrono::microseconds(2000)};
    bool present = true;  // the module is plugged in at start
    int openError = 0;    // OS error code every open of the module fails with (13: EACCES)
};

// Parses scenario text; on failure gives nullopt and says why in error.
std::optional<Scenario> ParseScenario(const std::string& text, std::string& error);
std::optional<Scenario> LoadScenario(const std::string& path, std::string& error);

}  // namespace verdanthos::sim
