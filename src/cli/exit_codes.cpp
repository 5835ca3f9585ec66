/*
 * Turns an update's outcome into the process's exit code, and an exit code into words. The outcome
 * is mapped first; a failed open can then refine that code, and the naming functions work from the
 * result. Several outcomes share one code, so the code alone cannot give the outcome back.
 */
#include "cli/exit_codes.h"

namespace verdanthos::cli {

int ExitFor(UpdateOutcome outcome) {
    // Without a default, a compiler can warn when a new outcome has no case; the return after the
    // switch covers values outside the enumeration.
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
    }
    return kExitNoResponse;
}

int ExitFor(UpdateOutcome outcome, std::optional<link::OpenFailure> lastOpenFailure) {
    const int code = ExitFor(outcome);
    // Only "no response" is refined. With an open failure, NoResponse goes from 5 to 8, while
    // Rejected stays 6 and NoDevice stays 4.
    return code == kExitNoResponse && lastOpenFailure ? kExitCannotOpen : code;
}

const char* ExitName(int code) {
    switch (code) {
        case kExitOk:
            return "completed";
        case kExitUsage:
            return "usage";
        case kExitFileRefused:
            return "file-refused";
        case kExitNoDevice:
            return "no-device";
        case kExitNoResponse:
            return "no-response";
        case kExitRefused:
            return "refused";
        case kExitNoRestart:
            return "no-restart";
        case kExitCannotOpen:
            return "cannot-open";
        case kExitDiverged:
            return "diverged";
        case kExitBusy:
            return "busy";
        case kExitInterrupted:
            return "interrupted";
        default:
            return "failed";
    }
}

const char* OutcomeName(UpdateOutcome outcome, int code) {
    // The code must be 0 as well: a run that ended with DeviceCompleted but exits with 9 is called
    // "diverged", so the word never contradicts the exit code.
    return outcome == UpdateOutcome::DeviceCompleted && code == kExitOk ? "device-completed"
                                                                        : ExitName(code);
}

// Phrases for people, worded apart from ExitName's single words: code 0 is "updated" here and
// "completed" there. A new exit code needs a case in both, or it reads "failed".
const char* ExitMeaning(int code) {
    switch (code) {
        case kExitOk:
            return "updated";
        case kExitUsage:
            return "usage";
        case kExitFileRefused:
            return "update file refused";
        case kExitNoDevice:
            return "no device";
        case kExitNoResponse:
            return "device not responding";
        case kExitRefused:
            return "device refused the update";
        case kExitNoRestart:
            return "device did not come back after restarting";
        case kExitCannotOpen:
            return "device found but cannot be opened";
        case kExitDiverged:
            return "a replay left its recording";
        case kExitBusy:
            return "another update holds the module";
        case kExitInterrupted:
            return "interrupted";
        default:
            return "failed";
    }
}

}  // namespace verdanthos::cli
