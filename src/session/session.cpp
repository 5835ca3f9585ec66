#include "session/session.h"

#include <algorithm>
#include <cctype>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "update/log_text.h"
#include "update/messages.h"

namespace verdanthos::session {

// Hands events to the front-end in the order they happened, from whichever thread made
// them, without holding a lock across a callback: the first thread to find nobody
// delivering delivers, until the queue is empty; the others only queue.
class Session::EventQueue {
public:
    // An update starting (true) or ended (false).
    struct Running {
        bool running;
    };
    using Event = std::variant<LogEvent, ProgressEvent, MessageEvent, Running, UpdateEvent>;

    explicit EventQueue(SessionEvents callbacks) : callbacks_(std::move(callbacks)) {}

    // May return before its event is delivered: when another thread is delivering, or when the
    // call comes from inside a callback. In the second case the outer loop picks the event up
    // after its current batch, so callbacks do not nest.
    void Emit(Event event) {
        MutexLock lock(mutex_);
        pending_.push_back(std::move(event));
        if (delivering_) {
            return;
        }
        delivering_ = true;
        while (!pending_.empty()) {
            // Takes the whole backlog at once. If A and B are in the batch and C is emitted during
            // A's callback, C waits in pending_ and goes out after B.
            std::vector<Event> batch;
            batch.swap(pending_);
            lock.Unlock();
            for (const Event& item : batch) {
                Call(item);
            }
            // Locked again before pending_ is tested, and held until delivering_ is cleared.
            // Otherwise an event queued between the two would stay there until the next Emit.
            lock.Lock();
        }
        delivering_ = false;
    }

private:
    void Call(const Event& event) const {
        if (const auto* log = std::get_if<LogEvent>(&event)) {
            if (callbacks_.log) {
                callbacks_.log(*log);
            }
            if (callbacks_.update) {
                callbacks_.update(LogLine{log->text, log->timeFlag == 1, log->lineBreakFlag == 1});
            }
        } else if (const auto* progress = std::get_if<ProgressEvent>(&event)) {
            if (callbacks_.progress) {
                callbacks_.progress(*progress);
            }
        } else if (const auto* message = std::get_if<MessageEvent>(&event)) {
            if (callbacks_.message) {
                callbacks_.message(*message);
            }
        } else if (const auto* running = std::get_if<Running>(&event)) {
            if (callbacks_.updateRunning) {
                callbacks_.updateRunning(running->running);
            }
        } else {
            CallUpdate(std::get<UpdateEvent>(event));
        }
    }

    void CallUpdate(const UpdateEvent& event) const {
        if (callbacks_.update) {
            callbacks_.update(event);
        }
        if (const auto* end = std::get_if<UpdateEnd>(&event)) {
            if (callbacks_.finished) {
                callbacks_.finished(end->outcome);
            }
        } else if (const auto* stage = std::get_if<UpdateStage>(&event)) {
            // The stages the attempt's own callers have always been told.
            if (callbacks_.stage && *stage != UpdateStage::Handshake &&
                *stage != UpdateStage::Finished) {
                callbacks_.stage(*stage);
            }
        } else if (const auto* record = std::get_if<RecordAttempt>(&event)) {
            if (callbacks_.record) {
                callbacks_.record(*record);
            }
        }
    }

    const SessionEvents callbacks_;
    Mutex mutex_;
    std::vector<Event> pending_ GUARDED_BY(mutex_);
    bool delivering_ GUARDED_BY(mutex_) = false;
};

class Session::EventLog : public LogSink {
public:
    explicit EventLog(EventQueue& events) : events_(events) {}
    void AppendLog(std::string_view text, int timeFlag, int lineBreakFlag) override {
        LogEvent event{
            std::string(text), {}, std::chrono::system_clock::now(), timeFlag, lineBreakFlag};
        if (timeFlag == 1) {
            std::function<std::tm()> now;
            {
                MutexLock lock(mutex_);
                now = now_;
            }
            event.localTime = now ? now() : platform::LocalTimeNow();
        }
        events_.Emit(std::move(event));
    }
    void SetTimeSource(std::function<std::tm()> now) {
        MutexLock lock(mutex_);
        now_ = std::move(now);
    }

private:
    EventQueue& events_;
    Mutex mutex_;
    std::function<std::tm()> now_ GUARDED_BY(mutex_);
};

class Session::EventProgress : public ProgressView {
public:
    explicit EventProgress(EventQueue& events) : events_(events) {}
    void SetPos(int position) override {
        events_.Emit(ProgressEvent{ProgressEvent::Kind::Pos, position, {}, false});
    }
    void SetLabel(std::string_view label) override {
        events_.Emit(ProgressEvent{ProgressEvent::Kind::Label, 0, std::string(label), false});
    }
    void Show(bool visible) override {
        events_.Emit(ProgressEvent{ProgressEvent::Kind::Show, 0, {}, visible});
    }

private:
    EventQueue& events_;
};

// The core's and the connection's typed events, into the queue as they are.
class Session::EventObserver : public UpdateObserver {
public:
    explicit EventObserver(EventQueue& events) : events_(events) {}
    void OnEvent(const UpdateEvent& event) override { events_.Emit(event); }

private:
    EventQueue& events_;
};

Session::Session(link::HidBus& bus, link::IdentifierSource& ids, SessionEvents events,
                 link::ThreadStarter startThread, std::chrono::milliseconds replyDeadline)
    : bus_(bus),
      startThread_(std::move(startThread)),
      events_(std::make_unique<EventQueue>(std::move(events))),
      log_(std::make_unique<EventLog>(*events_)),
      progress_(std::make_unique<EventProgress>(*events_)),
      observer_(std::make_unique<EventObserver>(*events_)),
      link_(replyDeadline),
      // The reader's word on a failed open waits until the scan that opened has finished.
      transport_(link_, *log_, [this](std::function<void()> task) { PostNext(std::move(task)); }),
      connection_(bus, link_, transport_, *log_, ids),
      procedure_(choice_, files_, link_, transport_, connection_, *log_, *progress_) {
    connection_.runUpdate = [this] {
        if (mayResume_ && !mayResume_()) {
            // Given up on already: nothing is sent, now or at a later arrival, and the
            // module is free again.
            stopRequested_ = true;
            connection_.CloseDevice();
            connection_.ReleaseClaim();
            return;
        }
        events_->Emit(UpdateEvent(UpdateStage::Resuming));
        RunUpdate(true);
    };
    connection_.observer = observer_.get();
    connection_.showMessage = [this](std::string_view text) {
        events_->Emit(MessageEvent{std::string(text)});
    };
    procedure_.observer = observer_.get();
    procedure_.stopRequested = [this] { return stopRequested_.load(); };
    // Every thread the session needs starts here, on the caller's: one the system will not
    // start throws std::system_error out of the constructor, before anything was sent.
    transport_.Start(startThread_);
    thread_ = startThread_([this] { Run(); });
}

Session::~Session() {
    // Posted before stopping_ is set. Run empties the queue before it returns, so requests already
    // waiting are still carried out, then the device is closed.
    Post([this] {
        busSubscription_.Reset();
        closed_ = true;  // an arrival queued just before the reset finds the session gone
        if (link_.Connected() || transport_.Attached()) {
            connection_.CloseDevice();
        }
    });
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    wake_.SignalAll();
    thread_.join();
}

void Session::PinDevice(const std::string& identityOrNode) {
    Post([this, identityOrNode] { connection_.PinTo(identityOrNode); });
}

void Session::SetResumeGate(std::function<bool()> mayResume) {
    Post([this, mayResume = std::move(mayResume)] { mayResume_ = mayResume; });
}

void Session::Start() {
    Post([this] {
        if (started_) {
            return;
        }
        started_ = true;
        busSubscription_ =
            bus_.Subscribe([this](const link::DeviceEvent& event) { OnBusEvent(event); });
        connection_.ScanForDevice();
    });
}

void Session::ChooseFile(const std::string& path, const std::string& fileName) {
    // Captures copies, because the caller's strings may be gone when the task runs.
    Post([this, path, fileName] {
        choice_.g_strUpdatePath = path;
        choice_.g_strUpdateFileName = fileName;
        // Escaped in the log only: the file is still opened by its real path.
        log_->AppendLog(std::string(msg::kOpenUpdateFile) + EscapeControls(path), 1, 1);
    });
}

void Session::Update() {
    Post([this] { RunUpdate(); });
}

void Session::Close() {
    Post([this] { connection_.CloseDevice(); });
}

void Session::Post(std::function<void()> task) {
    {
        MutexLock lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.SignalAll();
}

void Session::PostNext(std::function<void()> task) {
    {
        MutexLock lock(mutex_);
        // Goes in behind earlier tasks of the same sort. With X and Y put first and A waiting,
        // next_ is 2 and Z lands between Y and A.
        queue_.insert(queue_.begin() + static_cast<std::ptrdiff_t>(next_), std::move(task));
        ++next_;
    }
    wake_.SignalAll();
}

bool Session::WaitIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MutexLock lock(mutex_);
    // A running task has already left the queue, hence the test of busy_ too. Both are tested
    // again after a wake-up, as more work may have been posted meanwhile.
    while (!(queue_.empty() && !busy_) && std::chrono::steady_clock::now() < deadline) {
        idle_.WaitUntil(deadline);
    }
    return queue_.empty() && !busy_;
}

void Session::SetTimeSource(std::function<std::tm()> now) {
    log_->SetTimeSource(std::move(now));
}

void Session::OnBusEvent(const link::DeviceEvent& event) {
    std::uint64_t ticket = 0;  // removals have none: each is handled in its turn
    std::string key;
    if (event.kind == link::DeviceEvent::Kind::Arrival) {
        key = link::IdentityKey(event.identity);
        MutexLock lock(mutex_);
        // Tickets start at 1, which leaves 0 to mean a removal. If one module arrives twice, with
        // tickets 1 and 2, the map holds 2: the first task sees the difference and returns, the
        // second does the scan.
        ticket = ++arrivals_;
        newestArrival_[key] = ticket;
    }
    Post([this, event, ticket, key] {
        if (closed_) {
            return;
        }
        if (ticket != 0) {
            {
                MutexLock lock(mutex_);
                const auto newest = newestArrival_.find(key);
                if (newest == newestArrival_.end() || newest->second != ticket) {
                    return;  // a later arrival of this module is queued; its scan finds it
                }
                // Keeps the map down to arrivals still queued. One that comes during the scan
                // below makes a new entry and so gets its own scan.
                newestArrival_.erase(newest);
            }
            if (stopRequested_) {
                return;  // stopping: nothing more is looked for
            }
        }
        connection_.OnDeviceChange(event);
    });
}

void Session::RunUpdate(bool resumed) {
    ++updatesRunning_;  // a resumed update runs inside the scan of another request
    events_->Emit(EventQueue::Running{true});
    procedure_.OnUpdate(resumed);
    --updatesRunning_;
    events_->Emit(EventQueue::Running{false});
}

// Holds mutex_ except while it waits or runs a task, so a task is free to post more.
void Session::Run() {
    MutexLock lock(mutex_);
    while (true) {
        while (!stopping_ && queue_.empty()) {
            wake_.Wait();
        }
        if (queue_.empty()) {
            return;  // stopping, and everything posted before has run
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        // Tasks from PostNext sit at the head, so if there are any, the one just taken was among
        // them.
        if (next_ > 0) {
            --next_;
        }
        busy_ = true;
        lock.Unlock();
        task();
        lock.Lock();
        busy_ = false;
        // With tasks still queued no call to WaitIdle could succeed, so the signal waits for an
        // empty queue.
        if (queue_.empty()) {
            idle_.SignalAll();
        }
    }
}

}  // namespace verdanthos::session
