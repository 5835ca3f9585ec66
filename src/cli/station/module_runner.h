// What a station needs of one module's update, and nothing more: start a run for a module
// pinned by its identity, hear how far it got, and get its result once. Whatever carries the
// run out (sessions today) stays behind this seam.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "update/update_procedure.h"

namespace verdanthos::cli {

struct ModuleRunRequest {
    std::string identity;  // the port: the run keeps to it through the module's restart
    std::string node;      // where the module is now
    std::string serial;    // what it gave as its serial number now; empty: none
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string path;      // the update file, as the run opens it
    std::string fileName;  // its name, for the name rule
    // How long the module may take to come back in its loader after it restarted.
    std::chrono::milliseconds restartTimeout{30000};
};

// How a run ended, as a record of the unit keeps it.
struct ModuleRunResult {
    UpdateOutcome outcome = UpdateOutcome::NoResponse;
    std::string outcomeName;  // ExitName's word: "completed", "no-response", ...
    std::string reason;       // a stable snake_case cause: "completed", "record_refused", ...
    std::string detail;       // what went wrong and what to do; empty when nothing did
    int exitCode = 0;
    std::optional<std::string> version;        // the firmware's, before the update
    std::optional<std::string> loaderVersion;  // the loader's
    std::uint32_t records = 0;                 // accepted by the module
    std::uint64_t bytes = 0;                   // in the records accepted
    std::uint32_t attempts = 0;                // record sendings in all, retries included
    std::uint32_t retries = 0;                 // records sent again
    std::chrono::duration<double> duration{0};
    std::string identity;
    std::string node;  // the last node the run used (the loader's after a restart)
    std::string serial;
    // For an interrupted run: what its module was left in, in a sentence.
    std::string leftIn;
};

// The station's own refusal: the update file is no longer the one it started with.
inline constexpr const char* kReasonFileChanged = "file_changed";

struct ModuleRunEvents {
    // The bar's position, 0 to 100, as it moves.
    std::function<void(int percent)> progress;
    std::function<void(UpdateStage stage)> stage;
    // Once, last, from the run's own thread; the run may be destroyed only after it returned.
    std::function<void(const ModuleRunResult& result)> finished;
};

// One run under way; destroying it waits for its end (ask it to end first, if need be).
class ModuleRun {
public:
    virtual ~ModuleRun() = default;
    // Ends the run as an interrupt does: between two records, or at once while its module
    // restarts. Safe from any thread.
    virtual void Interrupt() = 0;
};

class ModuleRunner {
public:
    virtual ~ModuleRunner() = default;
    virtual std::unique_ptr<ModuleRun> Start(const ModuleRunRequest& request,
                                             ModuleRunEvents events) = 0;
};

}  // namespace verdanthos::cli
