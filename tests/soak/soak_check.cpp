/*
 * Judges a finished soak run against the plan that drove it. The plan's script flags say which
 * failures have a cause, the result says what happened, and an outcome passes only if a cause for
 * it was scripted. An empty string means the run is acceptable; otherwise the text names the first
 * thing found wrong. Nothing is kept between calls.
 */
#include "soak/soak_check.h"

#include <algorithm>

#include "update/messages.h"

namespace verdanthos::test {

// With no default case, a compiler that warns about switches can point out an outcome left
// unnamed; a value outside the enumeration gives "?".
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

// The missing outcome is ruled out first because the switch below dereferences it.
std::string Violation(const SoakPlan& soak, const SoakResult& result) {
    if (!result.outcome) {
        return "did not end in time";
    }
    const sim::FaultPlan& plan = soak.plan;
    // A module whose restart needs the run's timeout to go by.
    const bool restartsAfterTimeout = soak.restartTimeout && !plan.startInLoader &&
                                      plan.restartDelay > *soak.restartTimeout + kRestartRaceMargin;
    // Overlaps the flag above on purpose. With a timeout of 1000 ms, a restart delay of 900 ms or
    // more may end as awaiting restart, but only one above 1100 ms is surely late; from 900 to
    // 1100 ms either ending passes.
    const bool restartsMaybeLate = soak.restartTimeout && !plan.startInLoader &&
                                   plan.restartDelay + kRestartRaceMargin >= *soak.restartTimeout;
    if (restartsAfterTimeout && result.dataFrames != 0) {
        return "the loader came back after the restart timeout and was sent " +
               std::to_string(result.dataFrames) + " data frames";
    }
    // A case that breaks without setting this counts as a violation.
    bool allowed = false;
    switch (*result.outcome) {
        case UpdateOutcome::Completed:
            if (!result.flashEqualsImage) {
                return "completed, but flash differs from the image";
            }
            // Scripted faults permit a failure but never demand one: a resend may recover, or the
            // fault may sit on a record or frame the run never reaches.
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
        case UpdateOutcome::AwaitingRestart:
            // The timeout taken: nothing was sent to a loader that came back after it.
            if (restartsMaybeLate && result.dataFrames != 0) {
                return "did not come back in time, yet the loader was sent " +
                       std::to_string(result.dataFrames) + " data frames";
            }
            allowed = restartsMaybeLate;
            break;
        case UpdateOutcome::Interrupted: {
            if (soak.stopAtDataFrame == 0) {
                // No stop was planned, so this ends as "interrupted without its fault".
                break;
            }
            if (!result.inLoader) {
                return "interrupted, but the module is not left in its loader";
            }
            // Matches whole log entries, not parts of them.
            const auto said = [&](std::string_view text) {
                return std::find(result.log.begin(), result.log.end(), text) != result.log.end();
            };
            if (said(msg::kTargetUpdated) || said(msg::kUpdateSuccessfully)) {
                return "interrupted, but the log says the update succeeded";
            }
            // Every reply in time and once: the host heard each record accepted, and a run
            // whose every record was accepted has succeeded.
            if (result.flashEqualsImage && !soak.scriptsSilence && !soak.scriptsExtraReport) {
                // A lost reply can leave the flash whole without the host knowing, hence the
                // exemption for silence.
                return "interrupted, but the whole image was accepted";
            }
            allowed = true;
            break;
        }
        case UpdateOutcome::NoFileChosen:
        case UpdateOutcome::FileRefused:
        case UpdateOutcome::NoDevice:
        case UpdateOutcome::Busy:         // a soak never runs a second update
        case UpdateOutcome::ClaimFailed:  // nor claims beside a simulated module's
            allowed = false;
            break;
    }
    // For example, a rejection with no refusing status scripted gives "rejected without its
    // fault".
    return allowed ? std::string() : std::string(Name(*result.outcome)) + " without its fault";
}

}  // namespace verdanthos::test
