#include "sim/simulated_backend.h"

namespace verdanthos::sim {

SimulatedBackend MakeSimulatedBackend(const Scenario& scenario, std::uint16_t vendorId,
                                      std::uint16_t productId) {
    SimulatedBackend backend;
    backend.module = std::make_unique<SimulatedModule>(scenario.plan);
    backend.bus = std::make_unique<SimulatedBus>(scenario.timing);
    backend.bus->AddModule(kSimulatedPort, vendorId, productId, *backend.module, scenario.present);
    backend.bus->SetOpenError(kSimulatedPort, scenario.openError);
    return backend;
}

std::optional<SimulatedBackend> MakeSimulatedBackend(const std::string& scenarioPath,
                                                     std::uint16_t vendorId,
                                                     std::uint16_t productId, std::string& error) {
    Scenario scenario;
    if (!scenarioPath.empty()) {
        std::string why;
        auto loaded = LoadScenario(scenarioPath, why);
        if (!loaded) {
            error = "scenario " + scenarioPath + ": " + why;
            return std::nullopt;
        }
        scenario = std::move(*loaded);
    }
    return MakeSimulatedBackend(scenario, vendorId, productId);
}

}  // namespace verdanthos::sim
