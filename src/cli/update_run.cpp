#include "cli/update_run.h"

#include <filesystem>
#include <optional>

#include "base/mutex.h"
#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
#include "cli/restart_wait.h"
#include "cli/seconds.h"
#include "cli/utf8_path.h"
#include "session/session.h"
#include "update/report_frame.h"

namespace verdanthos::cli {
namespace {

using namespace std::chrono_literals;

// What the session has told the run so far.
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

// The session's threads report into it; the run waits on it.
struct SharedState {
    Mutex mutex;
    CondVar changed{mutex};
    RunState state GUARDED_BY(mutex);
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
    SharedState shared;
    session::SessionEvents events;
    events.log = [&](const session::LogEvent& event) { output.Log(event); };
    events.progress = [&](const session::ProgressEvent& event) {
        if (event.kind == session::ProgressEvent::Kind::Pos) {
            MutexLock lock(shared.mutex);
            shared.state.percent = event.pos;
        }
        output.Progress(event);
    };
    events.message = [&](const session::MessageEvent& event) { output.Message(event.text); };
    events.stage = [&](UpdateStage stage) {
        {
            MutexLock lock(shared.mutex);
            shared.state.resumed = shared.state.resumed || stage == UpdateStage::Resuming;
            shared.state.restarting =
                shared.state.restarting || stage == UpdateStage::AwaitingRestart;
            shared.state.inLoader = shared.state.inLoader || stage == UpdateStage::Resuming;
            shared.state.downloading = stage == UpdateStage::Downloading;
            shared.changed.SignalAll();
        }
        output.Stage(stage);
    };
    events.record = [&](const RecordAttempt& record) {
        if (record.answered && record.status != kStatusAccepted &&
            record.status != kStatusComplete) {
            MutexLock lock(shared.mutex);
            shared.state.refused = record;
        }
        output.Record(record);
    };
    events.finished = [&](UpdateOutcome result) {
        MutexLock lock(shared.mutex);
        shared.state.outcome = result;
        shared.changed.SignalAll();
    };

    // Each kind said once, as soon as the module gives it.
    if (versions != nullptr) {
        versions->Listen([&](const std::string& /*path*/, const std::string& text) {
            bool loader = false;
            {
                MutexLock lock(shared.mutex);
                loader = shared.state.restarting;
                std::optional<std::string>& kept =
                    loader ? shared.state.loaderVersion : shared.state.version;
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
            MutexLock lock(shared.mutex);
            shared.state.interrupted = true;
            shared.changed.SignalAll();
        });
        if (!options.device.empty()) {
            session.PinDevice(options.device);
        }
        session.Start();
        const auto path = Utf8Of(std::filesystem::absolute(PathOf(options.file)));
        session.ChooseFile(path, Utf8Of(PathOf(options.file).filename()));
        session.Update();

        MutexLock lock(shared.mutex);
        // An attempt always ends, a stopped one between two records: only the module's
        // restart is waited for with a bound of its own.
        while (!shared.state.outcome) {
            shared.changed.Wait();
        }
        bool duringRestart = false;
        if (*shared.state.outcome == UpdateOutcome::AwaitingRestart) {
            // The timer runs from "Wait for the Update Device to restart..." to the loader's
            // arrival; the download after it is bounded by the procedure's own limits.
            shared.state.outcome.reset();
            RestartWait restart(1, ToMilliseconds(options.restartSeconds));
            restart.Began(0, std::chrono::steady_clock::now());
            RestartWait::State state = RestartWait::State::Waiting;
            while (true) {
                if (shared.state.resumed || shared.state.outcome) {
                    restart.CameBack(0);
                }
                if (shared.state.interrupted) {
                    restart.Interrupt();
                }
                state = restart.Decide(0, std::chrono::steady_clock::now());
                if (state != RestartWait::State::Waiting) {
                    break;
                }
                shared.changed.WaitUntil(*restart.NextDeadline());
            }
            if (state == RestartWait::State::Interrupted) {
                duringRestart = true;  // the session drops a later arrival
                shared.state.outcome = UpdateOutcome::Interrupted;
            } else if (state == RestartWait::State::TimedOut) {
                shared.state.outcome = UpdateOutcome::AwaitingRestart;
                last = NoRestartNote(options.restartSeconds);
            } else {  // back: the resumed attempt ends as any other
                while (!shared.state.outcome) {
                    shared.changed.Wait();
                }
            }
        }
        // One that never answered because it could not be opened says so.
        outcome = *shared.state.outcome;
        code = ExitFor(outcome, session.LastOpenFailure());
        if (code == kExitInterrupted) {
            last = InterruptedText(shared.state, duringRestart);
        }
        lock.Unlock();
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
        MutexLock lock(shared.mutex);
        result.version = shared.state.version;
        result.loaderVersion = shared.state.loaderVersion;
        if (facts != nullptr && shared.state.refused) {
            facts->refusedStatus = shared.state.refused->status;
            facts->refusedRecord = shared.state.refused->number;
        }
    }
    output.Finish(result);
    return code;
}

}  // namespace verdanthos::cli
