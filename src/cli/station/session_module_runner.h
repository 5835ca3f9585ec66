// The station's runs carried out as every module of --all is: one session::UpdateRun pinned
// to the module's identity, its restart into the loader waited for with its timeout.
#pragma once

#include "bus/hid_bus.h"
#include "cli/station/module_runner.h"

namespace verdanthos::cli {

class SessionModuleRunner : public ModuleRunner {
public:
    explicit SessionModuleRunner(link::HidBus& bus) : bus_(bus) {}

    std::unique_ptr<ModuleRun> Start(const ModuleRunRequest& request,
                                     ModuleRunEvents events) override;

private:
    link::HidBus& bus_;
};

}  // namespace verdanthos::cli
