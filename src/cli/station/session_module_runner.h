// The station's runs carried out as --all carries out each module's: one session pinned to
// the module's identity, its restart into the loader waited for with a bound.
#pragma once

#include <map>
#include <string>

#include "base/mutex.h"
#include "cli/station/module_runner.h"
#include "cli/version_watch.h"
#include "link/hid_bus.h"

namespace verdanthos::cli {

class SessionModuleRun;

class SessionModuleRunner : public ModuleRunner {
public:
    // versions: a bus in front of bus (or bus itself) that hears the modules' answers to the
    // version query, if any: while the runner lives, it tells each answer to the run of the
    // module that gave it.
    SessionModuleRunner(link::HidBus& bus, VersionWatch* versions);
    ~SessionModuleRunner() override;
    SessionModuleRunner(const SessionModuleRunner&) = delete;
    SessionModuleRunner& operator=(const SessionModuleRunner&) = delete;

    std::unique_ptr<ModuleRun> Start(const ModuleRunRequest& request,
                                     ModuleRunEvents events) override;

    // A run under way, by its module's identity key; from the run itself.
    void Register(const std::string& identity, SessionModuleRun* run);
    void Unregister(const std::string& identity);

private:
    // An answer at the node: to the run of the module listed there now.
    void Answered(const std::string& path, const std::string& text);

    link::HidBus& bus_;
    VersionWatch* const versions_;
    Mutex mutex_;
    std::map<std::string, SessionModuleRun*> runs_ GUARDED_BY(mutex_);
};

}  // namespace verdanthos::cli
