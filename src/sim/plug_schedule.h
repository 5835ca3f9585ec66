// When a simulated module is pulled out and plugged in again, as a person at a bench does:
// steps at given times from the moment the schedule is handed to the bus.
#pragma once

#include <chrono>
#include <vector>

namespace verdanthos::sim {

struct PlugStep {
    enum class Kind {
        Out,       // pulled out (nothing happens when it is out already)
        In,        // plugged in, running what it ran when it left
        InLoader,  // plugged in running its loader (left there by an interrupted update)
    };
    std::chrono::milliseconds at{0};  // from the moment the schedule starts
    Kind kind = Kind::In;
};

using PlugSchedule = std::vector<PlugStep>;

}  // namespace verdanthos::sim
