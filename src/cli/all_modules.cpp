#include "cli/all_modules.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "base/mutex.h"
#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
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
    // While it restarts into its loader: when to stop waiting for it.
    std::optional<Clock::time_point> restartDeadline;
    int lastDecile = -1;  // of the progress last printed
};

// What every session writes to, and the main thread waits on.
class Board {
public:
    Board(std::ostream& out, std::ostream& err, std::chrono::milliseconds restartTimeout)
        : out_(out), err_(err), restartTimeout_(restartTimeout) {}

    void Add(std::string identity) {
        MutexLock lock(mutex_);
        modules_.push_back({std::move(identity), std::nullopt, std::nullopt, -1});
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
                module.restartDeadline.reset();
            }
            out_ << Prefix(module) << text << std::flush;
        };
        events.progress = [this, index](const session::ProgressEvent& event) {
            if (event.kind != session::ProgressEvent::Kind::Pos) {
                return;
            }
            MutexLock lock(mutex_);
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
        };
        events.finished = [this, index](UpdateOutcome outcome) {
            MutexLock lock(mutex_);
            ModuleState& module = modules_[index];
            if (module.outcome) {
                return;  // given up on already
            }
            if (outcome == UpdateOutcome::AwaitingRestart) {
                // The session resumes by itself when the loader arrives.
                module.restartDeadline = Clock::now() + restartTimeout_;
                module.lastDecile = -1;
            } else {
                module.outcome = outcome;
                module.restartDeadline.reset();
            }
            changed_.SignalAll();
        };
        return events;
    }

    // The user asked to stop: a module still on its way back from its restart is not
    // waited for (its session drops a later arrival); the others end between two records.
    void Interrupt() {
        MutexLock lock(mutex_);
        interrupted_ = true;
        changed_.SignalAll();
    }

    bool Interrupted() const {
        MutexLock lock(mutex_);
        return interrupted_;
    }

    // Waits until every module has its outcome; one that does not come back from its
    // restart in time gets AwaitingRestart.
    void WaitForAll() {
        MutexLock lock(mutex_);
        while (true) {
            const auto now = Clock::now();
            std::optional<Clock::time_point> next;
            bool done = true;
            for (ModuleState& module : modules_) {
                if (module.outcome) {
                    continue;
                }
                if (module.restartDeadline && interrupted_) {
                    module.outcome = UpdateOutcome::Interrupted;
                    continue;
                }
                if (module.restartDeadline && *module.restartDeadline <= now) {
                    module.outcome = UpdateOutcome::AwaitingRestart;
                    out_ << Prefix(module) << msg::kNoRestartWithin
                         << static_cast<double>(restartTimeout_.count()) / 1000
                         << " s after restarting\n"
                         << std::flush;
                    continue;
                }
                done = false;
                if (module.restartDeadline && (!next || *module.restartDeadline < *next)) {
                    next = module.restartDeadline;
                }
            }
            if (done) {
                return;
            }
            if (next) {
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
    const std::chrono::milliseconds restartTimeout_;
    mutable Mutex mutex_;
    CondVar changed_{mutex_};
    std::vector<ModuleState> modules_ GUARDED_BY(mutex_);
    bool interrupted_ GUARDED_BY(mutex_) = false;
};

// The identities of the matching interfaces present now, in bus order, each once.
std::vector<std::string> PresentModules(link::HidBus& bus, std::uint16_t vendorId,
                                        std::uint16_t productId) {
    std::vector<std::string> identities;
    for (const auto& info : bus.Enumerate()) {
        if (info.vendorId == vendorId && info.productId == productId &&
            std::find(identities.begin(), identities.end(), info.identity) == identities.end()) {
            identities.push_back(info.identity);
        }
    }
    return identities;
}

}  // namespace

int UpdateAllModules(link::HidBus& bus, const AllModulesRequest& request, std::ostream& out,
                     std::ostream& err, StopRequest& stop) {
    const std::vector<std::string> identities =
        PresentModules(bus, request.vendorId, request.productId);
    if (identities.empty()) {
        err << msg::kNoModuleFound << FormatNumber(request.vendorId, 16) << ":"
            << FormatNumber(request.productId, 16) << " found\n";
        return kExitNoDevice;
    }

    Board board(out, err, request.restartTimeout);
    link::FixedIdentifiers ids({request.vendorId, request.productId, 0x100});
    std::vector<int> lastOpenErrors(identities.size(), 0);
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
            lastOpenErrors[i] = sessions[i]->LastOpenError();
        }
    }

    int code = board.Interrupted() ? kExitInterrupted : kExitOk;
    const std::vector<ModuleState> modules = board.Modules();
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const int own = ExitFor(*modules[i].outcome, lastOpenErrors[i]);
        out << "[" << modules[i].identity << "] summary: ";
        if (own == kExitOk) {
            out << "updated\n";
        } else {
            out << "failed, exit code " << own << " (" << ExitMeaning(own) << ")\n";
        }
        if (code == kExitOk) {
            code = own;
        }
    }
    return code;
}

}  // namespace verdanthos::cli
