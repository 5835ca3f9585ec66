// Random fault plans for soak runs: statuses (unknown bytes and 0x77 included), silences,
// late, lost and doubled replies, reports nobody asked for, delays, restart delays, start in the
// loader, image sizes from 4 to 131,072 bytes, a stop asked for at a data frame (often one of
// the last record's). The same seed gives the same plan.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/fault_plan.h"

namespace verdanthos::test {

struct SoakPlan {
    sim::FaultPlan plan;
    std::vector<std::uint8_t> image;
    std::chrono::microseconds frameLatency{0};
    // A stop is asked for once the module has received this many data frames (0: never);
    // the record under way is finished first.
    std::uint32_t stopAtDataFrame = 0;
    // How long the run waits for the module to come back in its loader, where the run goes
    // through the one-module run (real time only); nullopt: no such run.
    std::optional<std::chrono::milliseconds> restartTimeout;

    // What the plan scripts, so that an outcome can be checked against its cause.
    bool scriptsRejection = false;      // a status other than 0x1A for some record
    bool scriptsComplete = false;       // 0x77 for some record
    bool scriptsSilence = false;        // a silent record, a lost reply or one past the deadline
    bool scriptsLateHandshake = false;  // handshake replies past the deadline
    bool scriptsLateReply = false;      // some reply comes after its deadline
    bool scriptsExtraReport = false;    // a reply sent twice, or a report nobody asked for
};

SoakPlan MakeSoakPlan(std::uint64_t seed);
std::string Describe(const SoakPlan& soak);

}  // namespace verdanthos::test
