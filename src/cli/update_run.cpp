#include "cli/update_run.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>

#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
#include "cli/seconds.h"
#include "cli/utf8_path.h"
#include "session/session.h"
#include "update/report_frame.h"

namespace verdanthos::cli {
namespace {

using namespace std::chrono_literals;

// What the session has told the run so far; guarded by the run's mutex.
struct RunState {
    std::optional<UpdateOutcome> outcome;  // of the last attempt
    bool resumed = false;                  // the loader arrived after the restart
    bool downloading = false;              // the attempt under way reached its records
    bool inLoader = false;                 // the module answered from its loader
    int percent = 0;                       // the bar's last position
    bool interrupted = false;
    bool restarting = false;  // sent into its loader: the next versions are the loader's
    std::optional<std::string> version;
    std::optional<std::string> loaderVersion;
    std::optional<RecordAttempt> refused;  // the last record the module said no to
};

std::string InterruptedText(const RunState& state, bool duringRestart) {
    if (duringRestart) {
        return msg::kInterruptedDuringRestart;
    }
    if (state.downloading) {
        return std::string(msg::kInterruptedAt) + std::to_string(state.percent) + " %" +
               msg::kInLoaderRunAgain;
    }
    return state.inLoader ? msg::kInterruptedInLoader : msg::kInterruptedBeforeDownload;
}

}  // namespace

int RunUpdate(link::HidBus& bus, const CliOptions& options, RunOutput& output, StopRequest& stop,
              const std::function<int(int code)>& settle, VersionWatch* versions,
              AdviceFacts* facts) {
    const auto started = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::condition_variable changed;
    RunState state;
    session::SessionEvents events;
    events.log = [&](const session::LogEvent& event) { output.Log(event); };
    events.progress = [&](const session::ProgressEvent& event) {
        if (event.kind == session::ProgressEvent::Kind::Pos) {
            std::lock_guard lock(mutex);
            state.percent = event.pos;
        }
        output.Progress(event);
    };
    events.message = [&](const session::MessageEvent& event) { output.Message(event.text); };
    events.stage = [&](UpdateStage stage) {
        {
            std::lock_guard lock(mutex);
            state.resumed = state.resumed || stage == UpdateStage::Resuming;
            state.restarting = state.restarting || stage == UpdateStage::AwaitingRestart;
            state.inLoader = state.inLoader || stage == UpdateStage::Resuming;
            state.downloading = stage == UpdateStage::Downloading;
            changed.notify_all();
        }
        output.Stage(stage);
    };
    events.record = [&](const RecordAttempt& record) {
        if (record.answered && record.status != kStatusAccepted &&
            record.status != kStatusComplete) {
            std::lock_guard lock(mutex);
            state.refused = record;
        }
        output.Record(record);
    };
    events.finished = [&](UpdateOutcome result) {
        std::lock_guard lock(mutex);
        state.outcome = result;
        changed.notify_all();
    };

    // Each kind said once, as soon as the module gives it.
    if (versions != nullptr) {
        versions->Listen([&](const std::string& /*path*/, const std::string& text) {
            bool loader = false;
            {
                std::lock_guard lock(mutex);
                loader = state.restarting;
                std::optional<std::string>& kept = loader ? state.loaderVersion : state.version;
                if (kept) {
                    return;
                }
                kept = text;
            }
            output.Version(text, loader);
        });
    }
    struct Unwatch {
        VersionWatch* versions;
        ~Unwatch() {
            if (versions != nullptr) {
                versions->Listen({});
            }
        }
    } unwatch{versions};

    link::FixedIdentifiers ids({options.vid, options.pid, 0x100});
    int code = kExitNoResponse;
    UpdateOutcome outcome = UpdateOutcome::NoResponse;
    std::string last;  // what the command line says at the end, if anything
    {
        session::Session session(bus, ids, events);
        // The stop reaches the session from the interrupt's thread; the listener goes
        // before the session does.
        struct Unlisten {
            StopRequest& stop;
            ~Unlisten() { stop.Listen({}); }
        } unlisten{stop};
        stop.Listen([&] {
            session.RequestStop();
            std::lock_guard lock(mutex);
            state.interrupted = true;
            changed.notify_all();
        });
        if (!options.device.empty()) {
            session.PinDevice(options.device);
        }
        session.Start();
        const auto path = Utf8Of(std::filesystem::absolute(PathOf(options.file)));
        session.ChooseFile(path, Utf8Of(PathOf(options.file).filename()));
        session.Update();

        std::unique_lock lock(mutex);
        // An attempt always ends, a stopped one between two records: only the module's
        // restart is waited for with a bound of its own.
        changed.wait(lock, [&] { return state.outcome.has_value(); });
        bool duringRestart = false;
        if (*state.outcome == UpdateOutcome::AwaitingRestart) {
            // The timer runs from "Wait for the Update Device to restart..." to the loader's
            // arrival; the download after it is bounded by the procedure's own limits.
            state.outcome.reset();
            const bool back = changed.wait_for(lock, ToMilliseconds(options.restartSeconds), [&] {
                return state.resumed || state.outcome || state.interrupted;
            });
            if (state.resumed || state.outcome) {
                changed.wait(lock, [&] { return state.outcome.has_value(); });
            } else if (back) {
                duringRestart = true;  // interrupted; the session drops a later arrival
                state.outcome = UpdateOutcome::Interrupted;
            } else {
                state.outcome = UpdateOutcome::AwaitingRestart;
                std::ostringstream note;
                note << msg::kNoRestartWithin << options.restartSeconds << " s after restarting";
                last = note.str();
            }
        }
        // One that never answered because it could not be opened says so.
        outcome = *state.outcome;
        code = ExitFor(outcome, session.LastOpenFailure());
        if (code == kExitInterrupted) {
            last = InterruptedText(state, duringRestart);
        }
        lock.unlock();
        session.WaitIdle(5s);
    }
    if (!last.empty()) {
        output.Note(last);
    }
    if (settle) {
        code = settle(code);
    }
    RunResult result{OutcomeName(outcome, code),
                     code,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started),
                     {},
                     {}};
    {
        std::lock_guard lock(mutex);
        result.version = state.version;
        result.loaderVersion = state.loaderVersion;
        if (facts != nullptr && state.refused) {
            facts->refusedStatus = state.refused->status;
            facts->refusedRecord = state.refused->number;
        }
    }
    output.Finish(result);
    return code;
}

}  // namespace verdanthos::cli
