// The built-in simulated modules on a bus of their own, made from scenarios: what every
// front-end runs on when asked to simulate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/scenario.h"
#include "sim/simulated_bus.h"
#include "sim/simulated_module.h"

namespace verdanthos::sim {

// The port the first simulated module sits on.
inline constexpr const char* kSimulatedPort = "sim-usb-1";
// At most this many simulated modules on one bus.
inline constexpr std::size_t kMaxSimulatedModules = 8;

// The port of module index (from 0): sim-usb-1, sim-usb-2, ...
std::string SimulatedPort(std::size_t index);
// The serial of module index (from 0) when its scenario gives none: SIM0001, SIM0002, ...
std::string SimulatedSerial(std::size_t index);

struct SimulatedBackend {
    std::vector<std::unique_ptr<SimulatedModule>> modules;  // in port order
    std::unique_ptr<SimulatedBus> bus;  // declared last: goes first, the modules outlive it
};

// One module per scenario, each on a port of its own with its own timing.
SimulatedBackend MakeSimulatedBackend(const std::vector<Scenario>& scenarios,
                                      std::uint16_t vendorId, std::uint16_t productId);
// The same from scenario files: none gives every module the default scenario, one gives
// every module that one, otherwise there is one file per module. On failure gives nullopt
// and says why in error, naming the file.
std::optional<SimulatedBackend> MakeSimulatedBackend(const std::vector<std::string>& scenarioPaths,
                                                     std::size_t modules, std::uint16_t vendorId,
                                                     std::uint16_t productId, std::string& error);

}  // namespace verdanthos::sim
