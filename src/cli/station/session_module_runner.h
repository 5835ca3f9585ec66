// The station's runs carried out as --all carries out each module's: one session pinned to
// the module's identity, its restart into the loader waited for with a bound.
#pragma once

#include "cli/station/module_runner.h"
#include "cli/version_watch.h"
#include "link/hid_bus.h"

namespace verdanthos::cli {

class SessionModuleRunner : public ModuleRunner {
public:
    // versions: where the modules' answers to the version query are kept (in front of bus, or
    // bus itself), if anywhere.
    SessionModuleRunner(link::HidBus& bus, const VersionWatch* versions)
        : bus_(bus), versions_(versions) {}

    std::unique_ptr<ModuleRun> Start(const ModuleRunRequest& request,
                                     ModuleRunEvents events) override;

private:
    link::HidBus& bus_;
    const VersionWatch* const versions_;
};

}  // namespace verdanthos::cli
