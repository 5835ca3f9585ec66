// A scenario file: the simulated module's faults and timing, as JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/fault_plan.h"
#include "sim/plug_schedule.h"
#include "sim/simulated_bus.h"

namespace verdanthos::sim {

struct Scenario {
    FaultPlan plan;
    // Full-speed USB by default, so a simulated update takes as long as a real one would.
    BusTiming timing{std::chrono::microseconds(2000)};
    bool present = true;  // the module is plugged in at start
    int openError = 0;    // OS error code every open of the module fails with
    // The serial number string its firmware gives (not given: SIM0001 on the first port,
    // SIM0002 on the second, ...) and the one its loader gives (not given: the same); ""
    // gives none at all.
    std::optional<std::string> serial;
    std::optional<std::string> loaderSerial;
    // Where the module's flash and mode are kept between runs (module_state_file.h): a run
    // starts from what the last one left there. Not given: a fresh module every run.
    std::optional<std::string> stateFile;
    // When it is pulled out and plugged in again, from the moment its bus is made.
    PlugSchedule plugs;
};

// A scenario is a few lines; a larger file is a mistake, not a scenario.
inline constexpr std::size_t kMaxScenarioBytes = 131072;
// Containers inside containers: a scenario needs 3 (the answers of a record).
inline constexpr int kMaxScenarioNesting = 4;
// Every delay and latency: from 0 to one hour, which no time point arithmetic overflows.
inline constexpr std::uint64_t kMaxScenarioDelayUs = 3'600'000'000;
inline constexpr std::uint64_t kMaxScenarioRestartMs = 3'600'000;
// A schedule longer than this is a mistake, not a bench's day.
inline constexpr std::size_t kMaxScenarioPlugSteps = 1000;
// The largest OS error code (Linux's MAX_ERRNO).
inline constexpr std::uint64_t kMaxScenarioOsError = 4095;
// A serial as long as a USB string descriptor may hold in ASCII.
inline constexpr std::size_t kMaxScenarioSerialBytes = 126;
// A path as long as Linux takes one.
inline constexpr std::size_t kMaxScenarioPathBytes = 4096;

// Parses scenario text; on failure gives nullopt and says why in error, naming the key.
std::optional<Scenario> ParseScenario(const std::string& text, std::string& error);
// Reads a regular file of at most kMaxScenarioBytes, then parses it.
std::optional<Scenario> LoadScenario(const std::string& path, std::string& error);

}  // namespace verdanthos::sim
