// The HID bus a front-end runs on: the built-in simulated module or the hardware of the
// platform it was built for. Both front-ends take it from here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bus/hid_bus.h"
#include "sim/simulated_module.h"
#include "trace/replay_bus.h"

namespace verdanthos::session {

struct BackendOptions {
    bool simulate = false;
    // Only with simulate: none, the default scenario; one, every module's; else one each.
    std::vector<std::string> scenarioPaths;
    std::size_t modules = 1;  // simulated modules, each on a port of its own
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string replayPath;  // only with simulate: a module that answers as this trace says
};

struct Backend {
    std::vector<std::unique_ptr<sim::SimulatedModule>> modules;  // only when simulating
    sim::ReplayBus* replay = nullptr;                            // the bus, when replaying a trace
    std::unique_ptr<link::HidBus> bus;                           // declared last: goes first
};

struct BackendError {
    std::string text;
    bool badArguments = false;  // the options were wrong, rather than the platform
};

// Builds the bus; on failure gives nullopt and says why in error.
std::optional<Backend> MakeBackend(const BackendOptions& options, BackendError& error);

// The build's default identifiers, as the fields show them (four hex digits).
std::string DefaultVidText();
std::string DefaultPidText();
std::uint16_t DefaultVid();
std::uint16_t DefaultPid();

}  // namespace verdanthos::session
