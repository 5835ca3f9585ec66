// The HID bus the window talks to: the built-in simulated module or the hardware.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/hid_bus.h"
#include "sim/simulated_module.h"

namespace verdanthos::ui {

struct BackendOptions {
    bool simulate = false;
    std::string scenarioPath;  // only with simulate
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

struct Backend {
    std::unique_ptr<sim::SimulatedModule> module;  // only when simulating
    std::unique_ptr<link::HidBus> bus;             // declared last: goes first
};

// The port the simulated module sits on.
inline constexpr const char* kSimulatedPort = "sim-usb-1";

// Builds the bus; on failure gives nullopt and says why in error.
std::optional<Backend> MakeBackend(const BackendOptions& options, std::string& error);

// The build's default identifiers, as the fields show them (four hex digits).
std::string DefaultVidText();
std::string DefaultPidText();
std::uint16_t DefaultVid();
std::uint16_t DefaultPid();

}  // namespace verdanthos::ui
