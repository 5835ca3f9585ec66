// The built-in simulated module on a bus of its own, made from a scenario: what every
// front-end runs on when asked to simulate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sim/scenario.h"
#include "sim/simulated_bus.h"
#include "sim/simulated_module.h"

namespace verdanthos::sim {

// The port the simulated module sits on.
inline constexpr const char* kSimulatedPort = "sim-usb-1";

struct SimulatedBackend {
    std::unique_ptr<SimulatedModule> module;
    std::unique_ptr<SimulatedBus> bus;  // declared last: goes first, the module outlives it
};

SimulatedBackend MakeSimulatedBackend(const Scenario& scenario, std::uint16_t vendorId,
                                      std::uint16_t productId);
// The same from a scenario file; an empty path is the default scenario. On failure gives
// nullopt and says why in error, naming the file.
std::optional<SimulatedBackend> MakeSimulatedBackend(const std::string& scenarioPath,
                                                     std::uint16_t vendorId,
                                                     std::uint16_t productId, std::string& error);

}  // namespace verdanthos::sim
