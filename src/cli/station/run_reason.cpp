#include "cli/station/run_reason.h"

namespace verdanthos::cli {

std::string RunReason(UpdateOutcome outcome, std::optional<link::OpenFailure> openFailure,
                      bool left) {
    // A module that never answered because it could not be opened says why.
    if ((outcome == UpdateOutcome::NoResponse || outcome == UpdateOutcome::NoDevice) &&
        openFailure) {
        switch (*openFailure) {
            case link::OpenFailure::AccessDenied:
                return "permission_denied";
            case link::OpenFailure::Busy:
                return "busy";
            case link::OpenFailure::NotFound:
                return "module_left";
            case link::OpenFailure::Failed:
                return "open_failed";
        }
    }
    switch (outcome) {
        case UpdateOutcome::Completed:
            return "completed";
        case UpdateOutcome::DeviceCompleted:
            return "device_completed";
        case UpdateOutcome::NoFileChosen:
        case UpdateOutcome::FileRefused:
            return "file_refused";
        case UpdateOutcome::NoDevice:
            return "module_left";  // it was listed when the run began
        case UpdateOutcome::NoResponse:
        case UpdateOutcome::NotResponding:
            return left ? "module_left" : "no_answer";
        case UpdateOutcome::OpenRefused:
            return "wrong_answer";
        case UpdateOutcome::Rejected:
            return "record_refused";
        case UpdateOutcome::AwaitingRestart:
            return "restart_timeout";
        case UpdateOutcome::Interrupted:
            return "interrupted";
        case UpdateOutcome::Busy:
            return "busy";
    }
    return "unknown";
}

}  // namespace verdanthos::cli
