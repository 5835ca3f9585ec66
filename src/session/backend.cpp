#include "session/backend.h"

#include "link/platform_bus.h"
#include "sim/simulated_backend.h"
#include "sim/trace_file.h"

namespace verdanthos::session {

std::string DefaultVidText() {
    return VERDANTHOS_DEFAULT_VID;
}
std::string DefaultPidText() {
    return VERDANTHOS_DEFAULT_PID;
}
std::uint16_t DefaultVid() {
    return static_cast<std::uint16_t>(std::stoul(VERDANTHOS_DEFAULT_VID, nullptr, 16));
}
std::uint16_t DefaultPid() {
    return static_cast<std::uint16_t>(std::stoul(VERDANTHOS_DEFAULT_PID, nullptr, 16));
}

std::optional<Backend> MakeBackend(const BackendOptions& options, BackendError& error) {
    Backend backend;
    if (!options.simulate) {
        if (!options.scenarioPath.empty()) {
            error = {"--scenario needs --simulate", true};
            return std::nullopt;
        }
        if (!options.replayPath.empty()) {
            error = {"--replay needs --simulate", true};
            return std::nullopt;
        }
        backend.bus = link::MakePlatformBus({}, error.text);
        if (!backend.bus) {
            return std::nullopt;
        }
        return backend;
    }
    if (!options.replayPath.empty()) {
        if (!options.scenarioPath.empty()) {
            error = {"--replay and --scenario exclude each other: the recording is the scenario",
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
        backend.replay = replay.get();
        backend.bus = std::move(replay);
        return backend;
    }
    auto simulated = sim::MakeSimulatedBackend(options.scenarioPath, options.vendorId,
                                               options.productId, error.text);
    if (!simulated) {
        error.badArguments = true;
        return std::nullopt;
    }
    backend.module = std::move(simulated->module);
    backend.bus = std::move(simulated->bus);
    return backend;
}

}  // namespace verdanthos::session
