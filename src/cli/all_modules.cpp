#include "cli/all_modules.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "base/mutex.h"
#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
#include "cli/json_output.h"
#include "cli/restart_wait.h"
#include "session/session.h"
#include "update/log_format.h"
#include "update/messages.h"

namespace verdanthos::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Where one module's update stands, as its session's events tell it.
struct ModuleState {
    std::string identity;
    std::optional<UpdateOutcome> outcome;  // the last word: nothing it says later counts
    int lastDecile = -1;                   // of the progress last printed
    Clock::time_point ended{};             // when the outcome came
};

// With --json the board's own lines are the text for people; JSON lines have nothing to add.
class NoOutput : public RunOutput {
public:
    void Log(const session::LogEvent&) override {}
    void Progress(const session::ProgressEvent&) override {}
    void Stage(UpdateStage) override {}
    void Record(const RecordAttempt&) override {}
    void Message(std::string_view) override {}
    void Note(std::string_view) override {}
    void Finish(const RunResult&) override {}
};

// What every session writes to, and the main thread waits on.
class Board {
public:
    // modules: how many will be added; json: JSON lines on out, one stream for every module,
    // each named by its identity; the board's lines then go to err.
    Board(std::ostream& out, std::ostream& err, std::size_t modules,
          std::chrono::milliseconds restartTimeout, bool json)
        : out_(json ? err : out),
          err_(err),
          jsonOut_(out),
          restartSeconds_(static_cast<double>(restartTimeout.count()) / 1000),
          json_(json),
          restart_(modules, restartTimeout) {}

    void Add(std::string identity) {
        MutexLock lock(mutex_);
        if (json_) {
            jsonOutputs_.push_back(std::make_unique<JsonOutput>(jsonOut_, none_, identity, false));
        }
        modules_.push_back({std::move(identity), std::nullopt, -1, {}});
    }

    // The module's last JSON line, once its outcome is settled.
    void Finish(std::size_t index, const RunResult& result) {
        MutexLock lock(mutex_);
        if (json_) {
            jsonOutputs_[index]->Finish(result);
        }
    }

    session::SessionEvents EventsFor(std::size_t index) {
        session::SessionEvents events;
        events.log = [this, index](const session::LogEvent& event) {
            const std::string text = FormatLogLine(
                event.text, event.timeFlag, 1,
                event.timeFlag == 1 ? TimeText(event.localTime) : std::string(), "\n");
            MutexLock lock(mutex_);
            ModuleState& module = modules_[index];
            // During the restart only a scan that finds no match speaks on its own; any other
            // word comes from the resumed run: the module is back, the wait for it is over.
            if (event.text != verdanthos::msg::kDisconnected) {
                restart_.CameBack(index);
            }
            out_ << Prefix(module) << text << std::flush;
            if (json_) {
                jsonOutputs_[index]->Log(event);
            }
        };
        events.progress = [this, index](const session::ProgressEvent& event) {
            MutexLock lock(mutex_);
            if (json_) {
                jsonOutputs_[index]->Progress(event);
            }
            if (event.kind != session::ProgressEvent::Kind::Pos) {
                return;
            }
            ModuleState& module = modules_[index];
            // One line per tenth: several bars cannot share one terminal row.
            if (event.pos / 10 > module.lastDecile) {
                module.lastDecile = event.pos / 10;
                out_ << Prefix(module) << "Downloading " << module.lastDecile * 10 << "%\n"
                     << std::flush;
            }
        };
        events.message = [this, index](const session::MessageEvent& event) {
            MutexLock lock(mutex_);
            err_ << Prefix(modules_[index]) << event.text << "\n" << std::flush;
            if (json_) {
                jsonOutputs_[index]->Message(event.text);
            }
        };
        if (json_) {
            events.stage = [this, index](UpdateStage stage) {
                MutexLock lock(mutex_);
                jsonOutputs_[index]->Stage(stage);
            };
            events.record = [this, index](const RecordAttempt& record) {
                MutexLock lock(mutex_);
                jsonOutputs_[index]->Record(record);
            };
        }
        events.finished = [this, index](UpdateOutcome outcome) {
            MutexLock lock(mutex_);
            ModuleState& module = modules_[index];
            if (module.outcome) {
                return;  // given up on already
            }
            if (outcome == UpdateOutcome::AwaitingRestart) {
                // The session resumes by itself when the loader arrives.
                restart_.Began(index, Clock::now());
                module.lastDecile = -1;
            } else {
                module.outcome = outcome;
                module.ended = Clock::now();
                restart_.CameBack(index);
            }
            changed_.SignalAll();
        };
        return events;
    }

    // The user asked to stop: a module still on its way back from its restart is not
    // waited for (its session drops a later arrival); the others end between two records.
    void Interrupt() {
        MutexLock lock(mutex_);
        restart_.Interrupt();
        changed_.SignalAll();
    }

    // Waits until every module has its outcome; one that does not come back from its
    // restart in time gets AwaitingRestart.
    void WaitForAll() {
        MutexLock lock(mutex_);
        while (true) {
            const auto now = Clock::now();
            bool done = true;
            for (std::size_t index = 0; index < modules_.size(); ++index) {
                ModuleState& module = modules_[index];
                if (module.outcome) {
                    continue;
                }
                switch (restart_.Decide(index, now)) {
                    case RestartWait::State::Interrupted:
                        module.outcome = UpdateOutcome::Interrupted;
                        module.ended = now;
                        break;
                    case RestartWait::State::TimedOut: {
                        module.outcome = UpdateOutcome::AwaitingRestart;
                        module.ended = now;
                        const std::string note = NoRestartNote(restartSeconds_);
                        out_ << Prefix(module) << note << "\n" << std::flush;
                        if (json_) {
                            jsonOutputs_[index]->Note(note);
                        }
                        break;
                    }
                    case RestartWait::State::Running:
                    case RestartWait::State::Waiting:
                    case RestartWait::State::Back:
                        done = false;  // its session has the word, or its deadline is ahead
                        break;
                }
            }
            if (done) {
                return;
            }
            if (const auto next = restart_.NextDeadline()) {
                changed_.WaitUntil(*next);
            } else {
                changed_.Wait();
            }
        }
    }

    std::vector<ModuleState> Modules() const {
        MutexLock lock(mutex_);
        return modules_;
    }

private:
    static std::string Prefix(const ModuleState& module) { return "[" + module.identity + "] "; }

    std::ostream& out_;
    std::ostream& err_;
    std::ostream& jsonOut_;
    const double restartSeconds_;  // as the note says it
    const bool json_;
    NoOutput none_;
    mutable Mutex mutex_;
    CondVar changed_{mutex_};
    std::vector<ModuleState> modules_ GUARDED_BY(mutex_);
    RestartWait restart_ GUARDED_BY(mutex_);
    std::vector<std::unique_ptr<JsonOutput>> jsonOutputs_ GUARDED_BY(mutex_);  // with json_
};

// The identities of the matching interfaces present now, in bus order, each once, with
// the node each has now.
std::vector<std::string> PresentModules(link::HidBus& bus, std::uint16_t vendorId,
                                        std::uint16_t productId, std::vector<std::string>& nodes) {
    std::vector<std::string> identities;
    for (const auto& info : bus.Enumerate()) {
        if (info.vendorId == vendorId && info.productId == productId &&
            std::find(identities.begin(), identities.end(), info.identity) == identities.end()) {
            identities.push_back(info.identity);
            nodes.push_back(info.path);
        }
    }
    return identities;
}

}  // namespace

int UpdateAllModules(link::HidBus& bus, const AllModulesRequest& request, std::ostream& out,
                     std::ostream& err, StopRequest& stop) {
    std::vector<std::string> nodes;
    const std::vector<std::string> identities =
        PresentModules(bus, request.vendorId, request.productId, nodes);
    if (identities.empty()) {
        err << msg::kNoModuleFound << FormatNumber(request.vendorId, 16) << ":"
            << FormatNumber(request.productId, 16) << " found\n";
        return kExitNoDevice;
    }

    const auto started = Clock::now();
    Board board(out, err, identities.size(), request.restartTimeout, request.json);
    link::FixedIdentifiers ids({request.vendorId, request.productId, 0x100});
    std::vector<std::optional<link::OpenFailure>> lastOpenFailures(identities.size());
    {
        std::vector<std::unique_ptr<session::Session>> sessions;
        for (std::size_t i = 0; i < identities.size(); ++i) {
            board.Add(identities[i]);
            sessions.push_back(std::make_unique<session::Session>(bus, ids, board.EventsFor(i)));
            session::Session& session = *sessions.back();
            session.PinDevice(identities[i]);
            session.Start();
            session.ChooseFile(request.path, request.fileName);
            session.Update();
        }
        // The stop reaches the sessions from the interrupt's thread; the listener goes
        // before they do.
        struct Unlisten {
            StopRequest& stop;
            ~Unlisten() { stop.Listen({}); }
        } unlisten{stop};
        stop.Listen([&] {
            for (const auto& session : sessions) {
                session->RequestStop();
            }
            board.Interrupt();
        });
        board.WaitForAll();
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            sessions[i]->WaitIdle(std::chrono::seconds(5));
            lastOpenFailures[i] = sessions[i]->LastOpenFailure();
        }
    }

    // One rule, from the modules' own codes alone, so that the process, the summaries and
    // the JSON results agree: an interrupted module makes it 130, else the first module
    // that was not updated gives its code. An interrupt that came after every module had
    // finished changes nothing.
    int code = kExitOk;
    const std::vector<ModuleState> modules = board.Modules();
    std::ostream& text = request.json ? err : out;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const int own = ExitFor(*modules[i].outcome, lastOpenFailures[i]);
        const std::optional<std::string> version =
            request.versions != nullptr ? request.versions->FirstVersionAt(nodes[i]) : std::nullopt;
        std::string line = "[" + modules[i].identity + "] summary: ";
        if (own == kExitOk) {
            line += *modules[i].outcome == UpdateOutcome::DeviceCompleted
                        ? "updated (the module declared it complete)"
                        : "updated";
        } else {
            line += "failed, exit code " + std::to_string(own) + " (" + ExitMeaning(own) + ")";
        }
        if (version) {
            line += ", version before: " + *version;
        }
        text << line + "\n" << std::flush;
        board.Finish(
            i, {OutcomeName(*modules[i].outcome, own), own,
                std::chrono::duration<double>(modules[i].ended - started), version, std::nullopt});
        if (code == kExitOk || own == kExitInterrupted) {
            code = own;
        }
    }
    return code;
}

}  // namespace verdanthos::cli
