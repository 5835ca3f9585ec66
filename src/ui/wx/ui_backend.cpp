/*
 * Turns the options into a ready HID bus, either hidraw hardware where the build has it or a
 * simulated bus with one module attached. A scenario file, if given, sets the simulated module's
 * plan, the bus timing, the module's presence and the open error.
 */
#include "ui/wx/ui_backend.h"

#include "sim/scenario.h"
#include "sim/simulated_bus.h"
#ifdef VERDANTHOS_HAVE_HIDRAW
#include "link/hidraw/hidraw_bus.h"
#endif

namespace verdanthos::ui {

std::string DefaultVidText() {
    return VERDANTHOS_DEFAULT_VID;
}
std::string DefaultPidText() {
    return VERDANTHOS_DEFAULT_PID;
}
// Reads the build's text as base 16, with or without a 0x prefix; std::stoul throws if it holds no
// hex digits.
std::uint16_t DefaultVid() {
    return static_cast<std::uint16_t>(std::stoul(VERDANTHOS_DEFAULT_VID, nullptr, 16));
}
std::uint16_t DefaultPid() {
    return static_cast<std::uint16_t>(std::stoul(VERDANTHOS_DEFAULT_PID, nullptr, 16));
}

std::optional<Backend> MakeBackend(const BackendOptions& options, std::string& error) {
    Backend backend;
    if (!options.simulate) {
        if (!options.scenarioPath.empty()) {
            error = "--scenario needs --simulate";
            return std::nullopt;
        }
#ifdef VERDANTHOS_HAVE_HIDRAW
        backend.bus = std::make_unique<link::HidrawBus>();
        return backend;
#else
        error = "no hardware backend on this platform; try --simulate";
        return std::nullopt;
#endif
    }
    // Without a path the scenario keeps its default values.
    sim::Scenario scenario;
    if (!options.scenarioPath.empty()) {
        std::string why;
        auto loaded = sim::LoadScenario(options.scenarioPath, why);
        if (!loaded) {
            error = "scenario " + options.scenarioPath + ": " + why;
            return std::nullopt;
        }
        scenario = std::move(*loaded);
    }
    // The bus is given a reference to this module. Moving the Backend moves only the pointer, so
    // the module's address stays the same.
    backend.module = std::make_unique<sim::SimulatedModule>(scenario.plan);
    auto bus = std::make_unique<sim::SimulatedBus>(scenario.timing);
    bus->AddModule(kSimulatedPort, options.vendorId, options.productId, *backend.module,
                   scenario.present);
    bus->SetOpenError(kSimulatedPort, scenario.openError);
    backend.bus = std::move(bus);
    return backend;
}

}  // namespace verdanthos::ui
