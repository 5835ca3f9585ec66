/*
 * Turns the outcome of an update run into an exit code, and both into the words shown to people
 * and written to JSON. The ExitFor overloads narrow down to one another: a whole run or a link
 * failure is reduced to an outcome and a failure class, and the plain outcome switch supplies the
 * base code. RunReason works from the run itself and so can tell apart causes that share a code.
 * The remaining lookups read one constant table, keyed by code, which also feeds the help text.
 */
#include "cli/exit_codes.h"

#include "link/device_connection.h"

namespace verdanthos::cli {

// Several outcomes may share a code, so the outcome cannot be recovered from it; RunReason and
// OutcomeName take the outcome as well for that reason. The switch has no default, which lets a
// compiler warn when an enumerator is added without a case here.
int ExitFor(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::Completed:
        case UpdateOutcome::DeviceCompleted:
            return kExitOk;
        case UpdateOutcome::NoFileChosen:
        case UpdateOutcome::FileRefused:
            return kExitFileRefused;
        case UpdateOutcome::NoDevice:
            return kExitNoDevice;
        case UpdateOutcome::NoResponse:
        case UpdateOutcome::NotResponding:
            return kExitNoResponse;
        case UpdateOutcome::OpenRefused:
        case UpdateOutcome::Rejected:
            return kExitRefused;
        case UpdateOutcome::AwaitingRestart:
            return kExitNoRestart;
        case UpdateOutcome::Interrupted:
            return kExitInterrupted;
        case UpdateOutcome::Busy:
            return kExitBusy;
        case UpdateOutcome::ClaimFailed:
            return kExitClaimFailed;
    }
    // Reached only by a value outside the enumerators listed above.
    return kExitNoResponse;
}

// Refines the base code by why the open failed. For example, NoResponse with Permission gives
// kExitCannotOpen (8) instead of kExitNoResponse (5), while Interrupted with Permission stays 130.
int ExitFor(UpdateOutcome outcome, std::optional<OpenFailureClass> lastOpenFailure) {
    const int code = ExitFor(outcome);
    // Only a run that never heard an answer may blame the open; an interrupt, a claim held
    // elsewhere or a download that stopped says its own.
    if (outcome != UpdateOutcome::NoResponse || !lastOpenFailure) {
        return code;
    }
    switch (*lastOpenFailure) {
        case OpenFailureClass::Permission:
            return kExitCannotOpen;
        case OpenFailureClass::Busy:
            return kExitBusy;
        case OpenFailureClass::Gone:
            return kExitNoDevice;
        // An unclassified failure adds nothing to the exit code; RunReason still reports it as
        // open_failed.
        case OpenFailureClass::Other:
            break;
    }
    return kExitNoResponse;
}

// Reduces the link's failure to its class and hands over to the overload above. The conditional
// yields a typed optional; a bare std::nullopt as the argument would fit both overloads and be
// ambiguous.
int ExitFor(UpdateOutcome outcome, std::optional<link::OpenFailure> lastOpenFailure) {
    return ExitFor(outcome,
                   lastOpenFailure ? std::optional(link::ClassOf(*lastOpenFailure)) : std::nullopt);
}

// The run carries the class ready made in openFailure->kind, so no ClassOf is needed here.
int ExitFor(const session::UpdateRunResult& run) {
    return ExitFor(run.outcome,
                   run.openFailure ? std::optional(run.openFailure->kind) : std::nullopt);
}

// Tests go from the most specific cause to the general one: first the divergence, which only code
// can tell, then a failed open, then the outcome alone. Scripts may match these words, so changing
// one changes the JSON output.
std::string RunReason(const session::UpdateRunResult& run, int code) {
    if (code == kExitDiverged) {
        return "replay_diverged";
    }
    // The same condition under which ExitFor lets the open failure decide, so that reason and exit
    // code agree: Gone gives module_gone here and kExitNoDevice there. It must come before the
    // switch below, which would answer no_answer for every NoResponse.
    if (run.outcome == UpdateOutcome::NoResponse && run.openFailure) {
        switch (run.openFailure->kind) {
            case OpenFailureClass::Permission:
                return "permission_denied";
            case OpenFailureClass::Busy:
                return "busy";
            case OpenFailureClass::Gone:
                return "module_gone";
            case OpenFailureClass::Other:
                return "open_failed";
        }
    }
    switch (run.outcome) {
        case UpdateOutcome::Completed:
            return "completed";
        case UpdateOutcome::DeviceCompleted:
            return "device_completed";
        case UpdateOutcome::NoFileChosen:
            return "file_missing";
        case UpdateOutcome::FileRefused:
            return run.end.cause == EndCause::FileMisnamed ? "file_misnamed"
                   : run.end.cause == EndCause::RecordBad  ? "record_bad"
                                                           : "file_missing";
        case UpdateOutcome::NoDevice:
            return "no_module";
        case UpdateOutcome::Busy:
            return "busy";
        case UpdateOutcome::ClaimFailed:
            return "claim_failed";
        case UpdateOutcome::NoResponse:
            return "no_answer";
        case UpdateOutcome::OpenRefused:
            return "wrong_answer";
        case UpdateOutcome::AwaitingRestart:
            return "restart_timeout";
        case UpdateOutcome::Rejected:
            return "record_refused";
        case UpdateOutcome::NotResponding:
            // Both words go with kExitNoResponse; only the recorded end cause separates a module
            // that left from one that fell silent.
            return run.end.cause == EndCause::ModuleLeft ? "module_left" : "no_answer";
        case UpdateOutcome::Interrupted:
            return "interrupted";
    }
    return "failed";
}

namespace {

// Each row holds the code, the JSON word, the short meaning and the help line, in that order. The
// help prints the rows as they stand here, so their order is the order users see. A new exit code
// needs a row, or lookups fall back to "failed".
constexpr ExitCodeRow kExitCodes[] = {
    {kExitOk, "completed", "updated",
     "updated (--check: the file is sound; --list: a module was found)"},
    {kExitFailed, "failed", "failed unexpectedly",
     "the tool failed unexpectedly (a fault: please report it)"},
    {kExitUsage, "usage", "usage",
     "bad arguments or scenario file, or options that exclude each other"},
    {kExitFileRefused, "file-refused", "update file refused",
     "update file refused: cannot be read, misnamed, or a record fails its check"},
    {kExitNoDevice, "no-device", "no device", "no module found"},
    {kExitNoResponse, "no-response", "device not responding",
     "the module stopped answering, or left during the update"},
    {kExitRefused, "refused", "device refused the update",
     "the module refused to open for the update, or rejected a record"},
    {kExitNoRestart, "no-restart", "device did not come back after restarting",
     "the module did not come back in its loader after restarting"},
    {kExitCannotOpen, "cannot-open", "device found but cannot be opened",
     "a module is there but may not be opened (permissions)"},
    {kExitDiverged, "diverged", "a replay left its recording",
     "--replay: the run left its recording"},
    {kExitBusy, "busy", "another update holds the module",
     "another update (another process, window or user) holds the module; nothing was sent to "
     "it"},
    {kExitNoResources, "no-resources", "the system refused a thread, memory or a descriptor",
     "the system refused a thread, memory or a descriptor (ulimit -u, -v, -n); nothing was "
     "sent to the module when a thread or descriptor was missing"},
    {kExitClaimFailed, "claim-failed", "the module could not be claimed for the update",
     "the module could not be claimed for the update (something other than a lock file in the "
     "claim's place, or no usable claim directory); nothing was sent to it"},
    {kExitInterrupted, "interrupted", "interrupted",
     "interrupted (Ctrl-C, SIGTERM, SIGHUP): the record under way is finished and the module "
     "closed; run the same command again to finish"},
};

// Returns the first row with the code, or null for a code without one; callers must check before
// reading it.
const ExitCodeRow* RowOf(int code) {
    for (const ExitCodeRow& row : kExitCodes) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

// The table has static storage, so the span and the strings in its rows stay valid for the whole
// run of the program.
std::span<const ExitCodeRow> ExitCodeTable() {
    return kExitCodes;
}

const char* ExitName(int code) {
    const ExitCodeRow* row = RowOf(code);
    return row != nullptr ? row->name : "failed";
}

// Both conditions matter: a DeviceCompleted run whose replay diverged arrives with code 9 and must
// read "diverged", not "device-completed".
const char* OutcomeName(UpdateOutcome outcome, int code) {
    return outcome == UpdateOutcome::DeviceCompleted && code == kExitOk ? "device-completed"
                                                                        : ExitName(code);
}

const char* ExitMeaning(int code) {
    const ExitCodeRow* row = RowOf(code);
    return row != nullptr ? row->meaning : "failed";
}

}  // namespace verdanthos::cli
