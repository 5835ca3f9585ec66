#include "session/update_run.h"

#include <utility>

namespace verdanthos::session {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

UpdateRun::UpdateRun(link::HidBus& bus, UpdateRunRequest request, UpdateRunListener& listener)
    : request_(std::move(request)),
      listener_(listener),
      ids_({request_.vendorId, request_.productId, 0x100}),
      restart_(1, request_.restartTimeout) {
    {
        MutexLock lock(mutex_);
        result_.restartTimeout = request_.restartTimeout;
    }
    SessionEvents events;
    events.log = [this](const LogEvent& event) { listener_.Log(event); };
    events.progress = [this](const ProgressEvent& event) { listener_.Bar(event); };
    events.message = [this](const MessageEvent& event) { listener_.Message(event.text); };
    events.update = [this](const UpdateEvent& event) { Heard(event); };
    session_ = std::make_unique<Session>(bus, ids_, std::move(events));
    session_->SetResumeGate([this] { return MayResume(); });
    if (!request_.pin.empty()) {
        session_->PinDevice(request_.pin);
    }
}

UpdateRun::~UpdateRun() = default;

void UpdateRun::Start() {
    started_ = Clock::now();
    session_->Start();
    session_->ChooseFile(request_.path, request_.fileName);
    session_->Update();
}

void UpdateRun::Stop() {
    session_->RequestStop();
    MutexLock lock(mutex_);
    result_.interrupted = true;
    restart_.Interrupt();  // a module restarting now or later is not waited for
    Decide();
    changed_.SignalAll();
    lock.Unlock();
    listener_.Changed();
}

void UpdateRun::Decide() {
    switch (restart_.Decide(0, Clock::now())) {
        case RestartWait::State::Running:
            break;
        case RestartWait::State::Waiting:
            result_.restart = RestartState::Waiting;
            break;
        case RestartWait::State::Back:
            result_.restart = RestartState::Back;
            break;
        case RestartWait::State::Interrupted:
            result_.restart = RestartState::Interrupted;
            break;
        case RestartWait::State::TimedOut:
            result_.restart = RestartState::TimedOut;
            break;
    }
}

bool UpdateRun::MayResume() {
    MutexLock lock(mutex_);
    // The clock decides, whoever looks first: a loader that arrives after the deadline
    // finds the timeout taken, and one the user stopped waiting for finds that.
    Decide();
    const bool given =
        result_.restart == RestartState::TimedOut || result_.restart == RestartState::Interrupted;
    restart_.CameBack(0);
    Decide();
    if (!given) {
        result_.restart = RestartState::Back;  // also back before its restart was heard of
    }
    changed_.SignalAll();
    lock.Unlock();
    listener_.Changed();
    return !given;
}

void UpdateRun::Heard(const UpdateEvent& event) {
    std::optional<std::pair<std::string, bool>> version;  // told outside the lock
    {
        MutexLock lock(mutex_);
        UpdateRunResult& r = result_;
        if (const auto* stage = std::get_if<UpdateStage>(&event)) {
            switch (*stage) {
                case UpdateStage::AwaitingRestart:
                    restart_.Began(0, Clock::now());
                    Decide();
                    r.downloading = false;
                    break;
                case UpdateStage::Resuming:
                    r.reachedLoader = true;
                    r.downloading = false;
                    break;
                case UpdateStage::Downloading:
                    r.downloading = true;
                    break;
                case UpdateStage::Scanning:
                case UpdateStage::Handshake:
                    r.downloading = false;
                    break;
                case UpdateStage::Finished:
                    break;
            }
        } else if (const auto* progress = std::get_if<ProgressReport>(&event)) {
            r.progress = *progress;
        } else if (const auto* answer = std::get_if<VersionAnswer>(&event)) {
            std::optional<std::string>& kept = answer->fromLoader ? r.loaderVersion : r.version;
            r.reachedLoader = r.reachedLoader || answer->fromLoader;
            if (!kept) {
                kept = answer->text;
                version.emplace(answer->text, answer->fromLoader);
            }
        } else if (const auto* matched = std::get_if<ModuleMatched>(&event)) {
            r.identity = matched->identity;
            r.node = matched->node;
            r.serial = matched->serial;
            r.openFailure.reset();  // a new scan's open: its failure, if any, follows
        } else if (const auto* failed = std::get_if<OpenFailed>(&event)) {
            r.openFailure = *failed;
        } else if (const auto* end = std::get_if<UpdateEnd>(&event)) {
            r.end = *end;
            ++ends_;
            changed_.SignalAll();
        }
    }
    if (version) {
        listener_.Version(version->first, version->second);
    }
    listener_.Event(event);
    if (std::holds_alternative<UpdateEnd>(event) ||
        (std::holds_alternative<UpdateStage>(event) &&
         std::get<UpdateStage>(event) == UpdateStage::AwaitingRestart)) {
        listener_.Changed();  // a new end, or a new deadline to wait for
    }
}

bool UpdateRun::Final() {
    if (ends_ == 0) {
        return false;  // an attempt always ends, a stopped one between two records
    }
    if (result_.end.outcome != UpdateOutcome::AwaitingRestart) {
        return true;
    }
    // The timer runs from "Wait for the Update Device to restart..." to the loader's
    // arrival; once back, the resumed attempt ends as any other (it may restart again).
    Decide();
    return result_.restart == RestartState::TimedOut ||
           result_.restart == RestartState::Interrupted;
}

UpdateRunResult UpdateRun::Finish() {
    if (!finished_) {
        finished_ = true;
        result_.outcome = result_.end.outcome;
        if (result_.outcome == UpdateOutcome::AwaitingRestart &&
            result_.restart == RestartState::Interrupted) {
            result_.outcome = UpdateOutcome::Interrupted;
        }
        result_.duration = std::chrono::duration<double>(Clock::now() - started_);
    }
    return result_;
}

std::optional<UpdateRunResult> UpdateRun::Poll() {
    std::optional<UpdateRunResult> result;
    {
        MutexLock lock(mutex_);
        if (!Final()) {
            return std::nullopt;
        }
        result = Finish();
    }
    if (result->restart == RestartState::TimedOut || result->restart == RestartState::Interrupted) {
        // Given up on: the session looks for nothing more, and drops an arrival already on
        // its way.
        session_->RequestStop();
    }
    return result;
}

std::optional<std::chrono::steady_clock::time_point> UpdateRun::NextDeadline() const {
    MutexLock lock(mutex_);
    return restart_.NextDeadline();
}

UpdateRunResult UpdateRun::Wait() {
    {
        MutexLock lock(mutex_);
        while (!Final()) {
            if (const auto deadline = restart_.NextDeadline()) {
                changed_.WaitUntil(*deadline);
            } else {
                changed_.Wait();
            }
        }
    }
    const UpdateRunResult result = *Poll();
    session_->WaitIdle(5s);
    return result;
}

}  // namespace verdanthos::session
