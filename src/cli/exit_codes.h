// The process's exit codes, one per kind of outcome; only a completed update gives 0.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "bus/hid_bus.h"
#include "session/update_run.h"
#include "update/update_procedure.h"

namespace verdanthos::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,         // the tool failed in a way it has no word for (a fault: report it)
    kExitUsage = 2,          // bad arguments or scenario file
    kExitFileRefused = 3,    // the update file cannot be read, is misnamed or fails its check
    kExitNoDevice = 4,       // no matching device
    kExitNoResponse = 5,     // the device stopped answering, or left during the update
    kExitRefused = 6,        // the device refused to open for the update or rejected a record
    kExitNoRestart = 7,      // the device did not come back in its loader in time
    kExitCannotOpen = 8,     // the device is there but may not be opened (see the udev rule)
    kExitDiverged = 9,       // --replay: the run wrote a frame its recording does not have
    kExitBusy = 10,          // another update holds the module: nothing was sent to it
    kExitNoResources = 11,   // the system refused a thread, memory or a descriptor
    kExitClaimFailed = 12,   // no claim on the module could be made: nothing was sent to it
    kExitInterrupted = 130,  // stopped by Ctrl-C or a signal (128 + SIGINT, as shells say)
};

// One row per exit code: everything said about it, written here once.
struct ExitCodeRow {
    int code;
    const char* name;     // the JSON "outcome" word
    const char* meaning;  // a few words, as --all's summary says them
    const char* help;     // the line --help gives
};
std::span<const ExitCodeRow> ExitCodeTable();

// The exit code an update attempt's outcome stands for.
int ExitFor(UpdateOutcome outcome);
// The same for a session whose last open of a matching module failed (nothing: it opened):
// a module that never answered because it could not be opened says why, by the class of
// the failure (only a permission is kExitCannotOpen).
int ExitFor(UpdateOutcome outcome, std::optional<OpenFailureClass> lastOpenFailure);
int ExitFor(UpdateOutcome outcome, std::optional<link::OpenFailure> lastOpenFailure);
// A whole run's.
int ExitFor(const session::UpdateRunResult& run);

// The run's cause as a stable snake_case word for JSON: "record_refused", "no_answer",
// "permission_denied", "restart_timeout", ...; code is the run's exit code after any
// last word on it (a replay that diverged).
std::string RunReason(const session::UpdateRunResult& run, int code);

// A word for the run's end, by its exit code: "completed", "no-device", "interrupted", ...
const char* ExitName(int code);
// The word for a run whose last attempt ended with outcome and whose exit code is code:
// ExitName's, except that a module that declared the update complete itself (status
// 0x77, perhaps with records unsent) says so, with the same exit code.
const char* OutcomeName(UpdateOutcome outcome, int code);

// A few words for the code, as the help's list of exit codes gives them.
const char* ExitMeaning(int code);

}  // namespace verdanthos::cli
