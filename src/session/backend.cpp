/*
 * Turns the front-end's options into one bus, by one of three routes: the platform's, a replayed
 * trace, or simulated modules. Conflicting options are refused before anything is opened or
 * loaded. The Backend returned owns the bus and any simulated modules, so it must outlive every
 * user of them.
 */
#include "session/backend.h"

#include "bus/platform_bus.h"
#include "sim/simulated_backend.h"
#include "trace/trace_file.h"

namespace verdanthos::session {

std::string DefaultVidText() {
    return VERDANTHOS_DEFAULT_VID;
}
std::string DefaultPidText() {
    return VERDANTHOS_DEFAULT_PID;
}
std::uint16_t DefaultVid() {
    // Base 16 whether or not the text starts with 0x: "0010" gives 16. Text that holds no hex
    // number makes stoul throw.
    return static_cast<std::uint16_t>(std::stoul(VERDANTHOS_DEFAULT_VID, nullptr, 16));
}
std::uint16_t DefaultPid() {
    return static_cast<std::uint16_t>(std::stoul(VERDANTHOS_DEFAULT_PID, nullptr, 16));
}

// Scenarios, several modules and a replayed trace need the simulated bus, and a trace is
// already one module with its scenario: options that ask for more are bad arguments, and
// the error names them as the user typed them.
std::optional<Backend> MakeBackend(const BackendOptions& options, BackendError& error) {
    Backend backend;
    if (!options.simulate) {
        if (!options.scenarioPaths.empty()) {
            error = {"--scenario needs --simulate", true};
            return std::nullopt;
        }
        // Anything but the default 1 is refused, 0 included.
        if (options.modules != 1) {
            error = {"--modules needs --simulate", true};
            return std::nullopt;
        }
        if (!options.replayPath.empty()) {
            error = {"--replay needs --simulate", true};
            return std::nullopt;
        }
        // Only the text is handed over: badArguments keeps the caller's value, false by default,
        // since a failure here is the platform's and not the user's.
        backend.bus = link::MakePlatformBus({}, error.text);
        if (!backend.bus) {
            return std::nullopt;
        }
        return backend;
    }
    if (!options.replayPath.empty()) {
        if (!options.scenarioPaths.empty()) {
            error = {"--replay and --scenario exclude each other: the recording is the scenario",
                     true};
            return std::nullopt;
        }
        if (options.modules != 1) {
            error = {"--replay and --modules exclude each other: the recording is one module's",
                     true};
            return std::nullopt;
        }
        std::string why;
        auto trace = sim::LoadTrace(options.replayPath, why);
        if (!trace) {
            error = {"replay " + why, true};
            return std::nullopt;
        }
        auto replay = std::make_unique<sim::ReplayBus>(std::move(*trace));
        // Taken before the move, which empties replay. The object itself stays where it is, so
        // this pointer is good for as long as backend.bus holds the bus.
        backend.replay = replay.get();
        backend.bus = std::move(replay);
        return backend;
    }
    auto simulated = sim::MakeSimulatedBackend(options.scenarioPaths, options.modules,
                                               options.vendorId, options.productId, error.text);
    if (!simulated) {
        // The text is already filled in by the call above; every refusal from it counts as the
        // user's mistake.
        error.badArguments = true;
        return std::nullopt;
    }
    backend.modules = std::move(simulated->modules);
    backend.bus = std::move(simulated->bus);
    return backend;
}

}  // namespace verdanthos::session
