#include "soak/soak_check.h"

namespace verdanthos::test {

const char* Name(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::NoFileChosen:
            return "no file chosen";
        case UpdateOutcome::FileRefused:
            return "file refused";
        case UpdateOutcome::NoDevice:
            return "no device";
        case UpdateOutcome::NoResponse:
            return "no response";
        case UpdateOutcome::OpenRefused:
            return "open refused";
        case UpdateOutcome::AwaitingRestart:
            return "awaiting restart";
        case UpdateOutcome::Completed:
            return "completed";
        case UpdateOutcome::DeviceCompleted:
            return "device completed";
        case UpdateOutcome::Rejected:
            return "rejected";
        case UpdateOutcome::NotResponding:
            return "not responding";
        case UpdateOutcome::Interrupted:
            return "interrupted";
        case UpdateOutcome::Busy:
            return "busy";
        case UpdateOutcome::ClaimFailed:
            return "claim failed";
    }
    return "?";
}

std::string Violation(const SoakPlan& soak, const SoakResult& result) {
    if (!result.outcome) {
        return "did not end in time";
    }
    const sim::FaultPlan& plan = soak.plan;
    bool allowed = false;
    switch (*result.outcome) {
        case UpdateOutcome::Completed:
            if (!result.flashEqualsImage) {
                return "completed, but flash differs from the image";
            }
            allowed = true;
            break;
        case UpdateOutcome::DeviceCompleted:
            allowed = soak.scriptsComplete;  // 0x77 is trusted by design
            break;
        case UpdateOutcome::Rejected:
            allowed = soak.scriptsRejection;
            break;
        case UpdateOutcome::NotResponding:
            allowed = soak.scriptsSilence;
            break;
        case UpdateOutcome::NoResponse:
            allowed = plan.silentVersionQuery || soak.scriptsLateHandshake;
            break;
        case UpdateOutcome::OpenRefused:
            allowed = plan.wrongEcho;
            break;
        case UpdateOutcome::NoFileChosen:
        case UpdateOutcome::FileRefused:
        case UpdateOutcome::NoDevice:
        case UpdateOutcome::AwaitingRestart:
        case UpdateOutcome::Interrupted:  // a soak never asks to stop
        case UpdateOutcome::Busy:         // nor runs a second update
        case UpdateOutcome::ClaimFailed:  // nor claims beside a simulated module's
            allowed = false;
            break;
    }
    return allowed ? std::string() : std::string(Name(*result.outcome)) + " without its fault";
}

}  // namespace verdanthos::test
