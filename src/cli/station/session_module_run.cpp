#include <thread>

#include "base/mutex.h"
#include "cli/advice.h"
#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
#include "cli/restart_wait.h"
#include "cli/station/run_reason.h"
#include "cli/station/session_module_runner.h"
#include "link/device_connection.h"
#include "session/session.h"
#include "update/log_format.h"
#include "update/report_frame.h"

namespace verdanthos::cli {
namespace {

// The node the bus lists the identity at now; empty: not there.
std::string NodeNow(link::HidBus& bus, const std::string& identity) {
    const std::string key = link::IdentityKey(identity);
    for (const auto& info : bus.Enumerate()) {
        if (link::IdentityKey(info.identity) == key) {
            return info.path;
        }
    }
    return {};
}

bool NodeListed(link::HidBus& bus, const std::string& node) {
    for (const auto& info : bus.Enumerate()) {
        if (info.path == node) {
            return true;
        }
    }
    return false;
}

}  // namespace

class SessionModuleRun : public ModuleRun {
public:
    using Clock = std::chrono::steady_clock;

    SessionModuleRun(link::HidBus& bus, SessionModuleRunner& runner, ModuleRunRequest request,
                     ModuleRunEvents events)
        : bus_(bus), runner_(runner), request_(std::move(request)), events_(std::move(events)) {
        runner_.Register(link::IdentityKey(request_.identity), this);
        thread_ = std::thread([this] { Body(); });
    }
    ~SessionModuleRun() override {
        thread_.join();
        runner_.Unregister(link::IdentityKey(request_.identity));
    }

    // The module answered the version query: before its restart the firmware did, after it
    // the loader. Each kind kept once.
    void Answered(const std::string& text) {
        MutexLock lock(mutex_);
        std::optional<std::string>& kept = restarted_ ? loaderVersion_ : version_;
        if (!kept) {
            kept = text;
        }
    }

    void Interrupt() override {
        MutexLock lock(mutex_);
        interrupted_ = true;
        if (session_ != nullptr) {
            session_->RequestStop();
        }
        changed_.SignalAll();
    }

private:
    session::SessionEvents Events() {
        session::SessionEvents events;
        events.progress = [this](const session::ProgressEvent& event) {
            if (event.kind != session::ProgressEvent::Kind::Pos) {
                return;
            }
            {
                MutexLock lock(mutex_);
                percent_ = event.pos;
            }
            if (events_.progress) {
                events_.progress(event.pos);
            }
        };
        events.stage = [this](UpdateStage stage) {
            {
                MutexLock lock(mutex_);
                restarted_ = restarted_ || stage == UpdateStage::AwaitingRestart;
                resumed_ = resumed_ || stage == UpdateStage::Resuming;
                downloading_ = stage == UpdateStage::Downloading;
                if (stage == UpdateStage::Resuming || stage == UpdateStage::Downloading) {
                    // The node the records go to: after a restart, the loader's new one.
                    const std::string node = NodeNow(bus_, request_.identity);
                    if (!node.empty()) {
                        node_ = node;
                    }
                }
                changed_.SignalAll();
            }
            if (events_.stage) {
                events_.stage(stage);
            }
        };
        events.record = [this](const RecordAttempt& record) {
            MutexLock lock(mutex_);
            ++attempts_;
            if (record.attempt > 1) {
                ++retries_;
            }
            if (record.answered &&
                (record.status == kStatusAccepted || record.status == kStatusComplete)) {
                ++records_;
                bytes_ += record.size;
            } else if (record.answered) {
                refused_ = record;
            }
        };
        events.finished = [this](UpdateOutcome outcome) {
            MutexLock lock(mutex_);
            outcome_ = outcome;
            changed_.SignalAll();
        };
        return events;
    }

    // Waits for the run's last outcome, the restart into the loader bounded; under mutex_.
    UpdateOutcome AwaitOutcome(bool& duringRestart) REQUIRES(mutex_) {
        while (!outcome_) {
            changed_.Wait();
        }
        if (*outcome_ != UpdateOutcome::AwaitingRestart) {
            return *outcome_;
        }
        outcome_.reset();
        RestartWait restart(1, request_.restartTimeout);
        restart.Began(0, Clock::now());
        RestartWait::State state = RestartWait::State::Waiting;
        while (true) {
            if (resumed_ || outcome_) {
                restart.CameBack(0);
            }
            if (interrupted_) {
                restart.Interrupt();
            }
            state = restart.Decide(0, Clock::now());
            if (state != RestartWait::State::Waiting) {
                break;
            }
            changed_.WaitUntil(*restart.NextDeadline());
        }
        if (state == RestartWait::State::Interrupted) {
            duringRestart = true;  // the session drops a later arrival
            return UpdateOutcome::Interrupted;
        }
        if (state == RestartWait::State::TimedOut) {
            return UpdateOutcome::AwaitingRestart;
        }
        while (!outcome_) {
            changed_.Wait();
        }
        return *outcome_;
    }

    std::string LeftIn(bool duringRestart) const REQUIRES(mutex_) {
        if (duringRestart) {
            return msg::kInterruptedDuringRestart;
        }
        if (downloading_) {
            return std::string(msg::kInterruptedAt) + std::to_string(percent_) + " %" +
                   msg::kInLoaderRunAgain;
        }
        return resumed_ ? msg::kInterruptedInLoader : msg::kInterruptedBeforeDownload;
    }

    void Body() {
        const auto started = Clock::now();
        link::FixedIdentifiers ids({request_.vendorId, request_.productId, 0x100});
        ModuleRunResult result;
        std::optional<link::OpenFailure> openFailure;
        bool duringRestart = false;
        {
            session::Session session(bus_, ids, Events());
            session.PinDevice(request_.identity);
            {
                MutexLock lock(mutex_);
                node_ = request_.node;
                session_ = &session;
                if (interrupted_) {
                    session.RequestStop();
                }
            }
            session.Start();
            session.ChooseFile(request_.path, request_.fileName);
            session.Update();
            MutexLock lock(mutex_);
            result.outcome = AwaitOutcome(duringRestart);
            session_ = nullptr;
            lock.Unlock();
            session.WaitIdle(std::chrono::seconds(5));
            openFailure = session.LastOpenFailure();
        }
        MutexLock lock(mutex_);
        result.exitCode = ExitFor(result.outcome, openFailure);
        result.outcomeName = OutcomeName(result.outcome, result.exitCode);
        // Gone from the bus: the node the records went to is no longer listed.
        const bool left = (result.outcome == UpdateOutcome::NotResponding ||
                           result.outcome == UpdateOutcome::NoResponse) &&
                          !NodeListed(bus_, node_);
        result.reason = RunReason(result.outcome, openFailure, left);
        result.records = records_;
        result.bytes = bytes_;
        result.attempts = attempts_;
        result.retries = retries_;
        result.identity = request_.identity;
        result.node = node_;
        result.serial = request_.serial;
        result.version = version_;
        result.loaderVersion = loaderVersion_;
        if (!restarted_ && (records_ > 0 || downloading_)) {
            // It downloaded without a restart: it was in its loader all along.
            result.loaderVersion = version_;
            result.version.reset();
        }
        if (result.exitCode == kExitInterrupted) {
            result.leftIn = LeftIn(duringRestart);
            result.detail = result.leftIn;
        } else if (result.exitCode != kExitOk) {
            AdviceFacts facts;
            facts.id =
                FormatNumber(request_.vendorId, 16) + ":" + FormatNumber(request_.productId, 16);
            facts.device = request_.identity;
            facts.node = node_;
            facts.restartSeconds = static_cast<double>(request_.restartTimeout.count()) / 1000;
            if (refused_) {
                facts.refusedStatus = refused_->status;
                facts.refusedRecord = refused_->number;
            }
            result.detail = Advice(result.exitCode, facts);
        }
        result.duration = Clock::now() - started;
        lock.Unlock();
        if (events_.finished) {
            events_.finished(result);
        }
    }

    link::HidBus& bus_;
    SessionModuleRunner& runner_;
    const ModuleRunRequest request_;
    const ModuleRunEvents events_;
    Mutex mutex_;
    CondVar changed_{mutex_};
    session::Session* session_ GUARDED_BY(mutex_) = nullptr;  // while it runs
    bool interrupted_ GUARDED_BY(mutex_) = false;
    std::optional<UpdateOutcome> outcome_ GUARDED_BY(mutex_);  // of the last attempt
    bool restarted_ GUARDED_BY(mutex_) = false;
    bool resumed_ GUARDED_BY(mutex_) = false;
    bool downloading_ GUARDED_BY(mutex_) = false;
    int percent_ GUARDED_BY(mutex_) = 0;
    std::string node_ GUARDED_BY(mutex_);
    std::uint32_t records_ GUARDED_BY(mutex_) = 0;
    std::uint64_t bytes_ GUARDED_BY(mutex_) = 0;
    std::uint32_t attempts_ GUARDED_BY(mutex_) = 0;
    std::uint32_t retries_ GUARDED_BY(mutex_) = 0;
    std::optional<RecordAttempt> refused_ GUARDED_BY(mutex_);
    std::optional<std::string> version_ GUARDED_BY(mutex_);
    std::optional<std::string> loaderVersion_ GUARDED_BY(mutex_);
    std::thread thread_;  // last: it runs Body, which uses every member above
};

SessionModuleRunner::SessionModuleRunner(link::HidBus& bus, VersionWatch* versions)
    : bus_(bus), versions_(versions) {
    if (versions_ != nullptr) {
        versions_->Listen(
            [this](const std::string& path, const std::string& text) { Answered(path, text); });
    }
}

SessionModuleRunner::~SessionModuleRunner() {
    if (versions_ != nullptr) {
        versions_->Listen({});
    }
}

std::unique_ptr<ModuleRun> SessionModuleRunner::Start(const ModuleRunRequest& request,
                                                      ModuleRunEvents events) {
    return std::make_unique<SessionModuleRun>(bus_, *this, request, std::move(events));
}

void SessionModuleRunner::Register(const std::string& identity, SessionModuleRun* run) {
    MutexLock lock(mutex_);
    runs_[identity] = run;
}

void SessionModuleRunner::Unregister(const std::string& identity) {
    MutexLock lock(mutex_);
    runs_.erase(identity);
}

void SessionModuleRunner::Answered(const std::string& path, const std::string& text) {
    // By the module's port, not its node: the node changes with the restart on Linux and
    // stays the same across plugs on Windows.
    std::string identity;
    for (const auto& info : bus_.Enumerate()) {
        if (info.path == path) {
            identity = link::IdentityKey(info.identity);
            break;
        }
    }
    MutexLock lock(mutex_);
    if (const auto it = runs_.find(identity); it != runs_.end()) {
        it->second->Answered(text);
    }
}

}  // namespace verdanthos::cli
