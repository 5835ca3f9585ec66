/*
 * Builds a bus with one simulated module per scenario and wires up its ports. The overload that
 * takes file paths checks the counts, loads the scenarios, repeats a single or default one for the
 * remaining modules and reads the saved states. It then hands the scenarios to the other overload,
 * which creates modules and bus. One index links scenario, module, port and saved state
 * throughout, so these must stay in the same order.
 */
#include "sim/simulated_backend.h"

#include <set>
#include <utility>

#include "sim/module_state_file.h"

namespace verdanthos::sim {

std::string SimulatedPort(std::size_t index) {
    return "sim-usb-" + std::to_string(index + 1);
}

std::string SimulatedSerial(std::size_t index) {
    std::string number = std::to_string(index + 1);
    // Pads to four digits: index 0 gives SIM0001, index 11 gives SIM0012. The size test matters
    // because 4 - 5 in an unsigned type would wrap to a huge count.
    return "SIM" + std::string(number.size() < 4 ? 4 - number.size() : 0, '0') + number;
}

SimulatedBackend MakeSimulatedBackend(const std::vector<Scenario>& scenarios,
                                      std::uint16_t vendorId, std::uint16_t productId) {
    SimulatedBackend backend;
    // The bus's own timing is only a default: every port gets its scenario's.
    backend.bus =
        std::make_unique<SimulatedBus>(scenarios.empty() ? BusTiming{} : scenarios.front().timing);
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        const Scenario& scenario = scenarios[i];
        const std::string port = SimulatedPort(i);
        // Held by pointer because the bus keeps the module's address, which must survive the
        // growth of the vector.
        backend.modules.push_back(std::make_unique<SimulatedModule>(scenario.plan));
        // The port must be added first: the setters below look it up by name and do nothing when
        // it is unknown.
        backend.bus->AddModule(port, vendorId, productId, *backend.modules.back(),
                               scenario.present);
        backend.bus->SetFrameLatency(port, scenario.timing.frameLatency);
        backend.bus->SetOpenError(port, scenario.openError);
        // One scenario may serve every module: only a serial it names is shared.
        std::string serial = scenario.serial.value_or(SimulatedSerial(i));
        // Copied before serial is moved from below. Without a loader serial of its own, the loader
        // shows the firmware's, a generated one included.
        std::string loaderSerial = scenario.loaderSerial.value_or(serial);
        backend.bus->SetSerials(port, std::move(serial), std::move(loaderSerial));
        backend.bus->SchedulePlugs(port, scenario.plugs);
    }
    return backend;
}

std::optional<SimulatedBackend> MakeSimulatedBackend(const std::vector<std::string>& scenarioPaths,
                                                     std::size_t modules, std::uint16_t vendorId,
                                                     std::uint16_t productId, std::string& error) {
    if (modules < 1 || modules > kMaxSimulatedModules) {
        error = "--modules takes a count from 1 to " + std::to_string(kMaxSimulatedModules);
        return std::nullopt;
    }
    // No path or a single one fits any count; two paths for three modules are refused, as nothing
    // says which module takes which.
    if (scenarioPaths.size() > 1 && scenarioPaths.size() != modules) {
        error = std::to_string(scenarioPaths.size()) + " scenarios for " + std::to_string(modules) +
                " modules: give one for all, or one for each";
        return std::nullopt;
    }
    std::vector<Scenario> scenarios;
    for (const std::string& path : scenarioPaths) {
        std::string why;
        auto loaded = LoadScenario(path, why);
        if (!loaded) {
            error = "scenario " + path + ": " + why;
            return std::nullopt;
        }
        scenarios.push_back(std::move(*loaded));
    }
    if (scenarios.size() < modules) {
        // A copy, because the list may be empty and then the default scenario is what fills it.
        // One path and three modules end as three equal scenarios.
        const Scenario shared = scenarios.empty() ? Scenario{} : scenarios.front();
        scenarios.resize(modules, shared);
    }
    // One module's flash per state file: two would overwrite each other's.
    std::set<std::string> stateFiles;
    for (const Scenario& scenario : scenarios) {
        // insert reports false for a name already in the set, so a shared scenario with a
        // state_file is refused as soon as there are two modules.
        if (scenario.stateFile && !stateFiles.insert(*scenario.stateFile).second) {
            error = "state_file " + *scenario.stateFile +
                    ": one module's state per file; give each module a scenario of its own";
            return std::nullopt;
        }
    }
    std::vector<std::optional<SimulatedModule::KeptState>> kept;
    for (const Scenario& scenario : scenarios) {
        std::string why;
        // A first run also gives nullopt, so only a text in why marks a failure. The states are
        // read before the bus exists, and a bad one stops the start before its thread runs.
        kept.push_back(scenario.stateFile ? ReadModuleState(*scenario.stateFile, why)
                                          : std::nullopt);
        if (!why.empty()) {
            error = "state_file " + why;
            return std::nullopt;
        }
    }
    SimulatedBackend backend = MakeSimulatedBackend(scenarios, vendorId, productId);
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        std::string why;
        // On a first run kept[i] is nullopt. If this fails, the backend made above is destroyed on
        // return, the bus before the modules.
        if (scenarios[i].stateFile &&
            !backend.modules[i]->KeepStateIn(*scenarios[i].stateFile, kept[i], why)) {
            error = "state_file " + why;
            return std::nullopt;
        }
    }
    return backend;
}

}  // namespace verdanthos::sim
