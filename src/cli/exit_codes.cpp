#include "cli/exit_codes.h"

namespace verdanthos::cli {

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
    }
    return kExitNoResponse;
}

}  // namespace verdanthos::cli
