/*
 * Carries one module update from the command line's options to an exit code. RunUpdate builds the
 * session run and waits for it while a raised stop can end it, then turns the result into a
 * closing line, the advice's facts and the RunResult that output.Finish gets. OutputListener
 * passes events to the same output while the run goes on. ClosingLine, ResultOf and AddFacts keep
 * no state of their own and work once the run is over.
 */
#include "cli/update_run.h"

#include <filesystem>

#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
#include "cli/file_problem.h"
#include "cli/restart_wait.h"
#include "cli/seconds.h"
#include "cli/utf8_path.h"
#include "update/log_format.h"

namespace verdanthos::cli {

// Handshake and Finished are dropped here, and so is an event of a kind not tested for.
void OutputListener::Event(const UpdateEvent& event) {
    if (const auto* stage = std::get_if<UpdateStage>(&event)) {
        // The stages JSON has always named.
        if (*stage != UpdateStage::Handshake && *stage != UpdateStage::Finished) {
            output_.Stage(*stage);
        }
    } else if (const auto* record = std::get_if<RecordAttempt>(&event)) {
        output_.Record(*record);
    } else if (const auto* report = std::get_if<ProgressReport>(&event)) {
        output_.Advance(*report);
    }
}

std::string ClosingLine(const session::UpdateRunResult& run, double restartSeconds) {
    if (run.outcome == UpdateOutcome::AwaitingRestart) {
        return NoRestartNote(restartSeconds);
    }
    if (run.outcome == UpdateOutcome::Interrupted) {
        // Tested before the download: an interrupted restart gets its own words whatever the
        // progress says.
        if (run.restart == session::RestartState::Interrupted) {
            return msg::kInterruptedDuringRestart;
        }
        if (run.downloading) {
            return std::string(msg::kInterruptedAt) + std::to_string(run.progress.percent) + " %" +
                   msg::kInLoaderRunAgain;
        }
        return run.reachedLoader ? msg::kInterruptedInLoader : msg::kInterruptedBeforeDownload;
    }
    // recordsDone is counted one up, for the record under way at the end. With 7 done of 10, 8 <
    // 10 holds and the line says "8 of 10 records"; with 9 done, 10 < 10 fails and nothing is
    // said.
    if (run.outcome == UpdateOutcome::DeviceCompleted &&
        run.end.recordsDone + 1 < run.end.recordsTotal) {
        return std::string(msg::kDeclaredComplete) + std::to_string(run.end.recordsDone + 1) +
               " of " + std::to_string(run.end.recordsTotal) + " records";
    }
    return {};
}

RunResult ResultOf(const session::UpdateRunResult& run, int code, const std::string& file) {
    RunResult result;
    result.outcome = OutcomeName(run.outcome, code);
    result.exitCode = code;
    result.duration = run.duration;
    result.version = run.version;
    result.loaderVersion = run.loaderVersion;
    result.reason = RunReason(run, code);
    // Record 0 stands for none. For other outcomes the record, offset and status keep their
    // defaults, so the outputs are not given a place that means nothing.
    const bool aboutRecord =
        run.end.record != 0 &&
        (run.outcome == UpdateOutcome::Rejected || run.outcome == UpdateOutcome::NotResponding ||
         run.outcome == UpdateOutcome::DeviceCompleted ||
         run.outcome == UpdateOutcome::Interrupted);
    if (aboutRecord) {
        result.record = run.end.record;
        result.offset = run.end.offset;
        result.status = run.end.status;
    }
    // The run's own node wins; the failed open's fills in only when the run has none.
    result.node = run.openFailure && run.node.empty() ? run.openFailure->node : run.node;
    result.identity = run.identity;
    result.serial = run.serial;
    result.file = file;
    return result;
}

// The refused and open fields are written only when they apply, so a caller's facts keep what they
// held there before.
void AddFacts(const session::UpdateRunResult& run, AdviceFacts& facts) {
    if (run.outcome == UpdateOutcome::Rejected && run.end.status) {
        facts.refusedStatus = run.end.status;
        facts.refusedRecord = run.end.record;
    }
    facts.node = run.openFailure ? run.openFailure->node : run.node;
    if (run.openFailure) {
        facts.openFailure = run.openFailure->kind;
        facts.openDetail = run.openFailure->detail;
    }
    facts.moduleLeft = run.end.cause == EndCause::ModuleLeft;
    facts.wrongAnswer = run.outcome == UpdateOutcome::OpenRefused;
}

int RunUpdate(link::HidBus& bus, const CliOptions& options, RunOutput& output, StopRequest& stop,
              const std::function<int(int code)>& settle, AdviceFacts* facts) {
    OutputListener listener(output);
    session::UpdateRun run(
        bus,
        {options.vid, options.pid, options.device,
         Utf8Of(std::filesystem::absolute(PathOf(options.file))),
         Utf8Of(PathOf(options.file).filename()), ToMilliseconds(options.restartSeconds)},
        listener);
    session::UpdateRunResult result;
    {
        // The stop reaches the run from the interrupt's thread; the listener goes before
        // the run does.
        struct Unlisten {
            // Declared in a block inside the run's lifetime, so it goes first, even on an
            // exception. Listen({}) takes the lock a raise holds while it calls the listener, so
            // no Stop can reach a run already destroyed.
            StopRequest& stop;
            ~Unlisten() { stop.Listen({}); }
        } unlisten{stop};
        // A stop raised earlier calls run.Stop() right here, before Start.
        stop.Listen([&run] { run.Stop(); });
        run.Start();
        result = run.Wait();
    }
    int code = ExitFor(result);
    // Chosen by the run's outcome, so a code changed by settle below does not alter this line.
    if (const std::string last = ClosingLine(result, options.restartSeconds); !last.empty()) {
        if (result.outcome == UpdateOutcome::DeviceCompleted) {
            output.Closing(last);
        } else {
            output.Note(last);
        }
    }
    // From here on the settled code counts: the file's problem, the outcome's name, the reason and
    // the advice follow it.
    if (settle) {
        code = settle(code);
    }
    AdviceFacts own;
    AdviceFacts& told = facts != nullptr ? *facts : own;
    AddFacts(result, told);
    if (code == kExitFileRefused) {
        told.fileProblem = DescribeFileProblem(options.file);
    }
    RunResult shown = ResultOf(result, code, options.file);
    if (code != kExitOk && code != kExitInterrupted) {
        // A copy, so the options added for the advice's wording stay out of the caller's facts.
        AdviceFacts withOptions = told;
        withOptions.device = options.device;
        withOptions.restartSeconds = options.restartSeconds;
        withOptions.id = FormatNumber(options.vid, 16) + ":" + FormatNumber(options.pid, 16);
        shown.detail = Advice(code, withOptions);
    }
    output.Finish(shown);
    return code;
}

}  // namespace verdanthos::cli
