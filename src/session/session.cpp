#include "session/session.h"

#include "update/log_format.h"

namespace verdanthos::session {

class Session::EventLog : public LogSink {
public:
    explicit EventLog(const SessionEvents& events) : events_(events) {}
    void AppendLog(std::string_view text, int timeFlag, int lineBreakFlag) override {
        std::function<std::string()> now;
        {
            std::lock_guard lock(mutex_);
            now = now_;
        }
        const std::string time = timeFlag == 1 ? (now ? now() : CurrentTimeText()) : "";
        if (events_.log) {
            // Lines come from the session and the reader thread: keep them whole and ordered.
            std::lock_guard lock(mutex_);
            events_.log(FormatLogLine(text, timeFlag, lineBreakFlag, time));
        }
    }
    void SetTimeSource(std::function<std::string()> now) {
        std::lock_guard lock(mutex_);
        now_ = std::move(now);
    }

private:
    const SessionEvents& events_;
    std::mutex mutex_;
    std::function<std::string()> now_;
};

class Session::EventProgress : public ProgressView {
public:
    explicit EventProgress(const SessionEvents& events) : events_(events) {}
    void SetPos(int position) override { Emit({ProgressEvent::Kind::Pos, position, {}, false}); }
    void SetLabel(std::string_view label) override {
        Emit({ProgressEvent::Kind::Label, 0, std::string(label), false});
    }
    void Show(bool visible) override { Emit({ProgressEvent::Kind::Show, 0, {}, visible}); }

private:
    void Emit(const ProgressEvent& event) {
        if (events_.progress) {
            events_.progress(event);
        }
    }
    const SessionEvents& events_;
};

Session::Session(link::HidBus& bus, link::IdentifierSource& ids, SessionEvents events)
    : bus_(bus),
      events_(std::move(events)),
      log_(std::make_unique<EventLog>(events_)),
      progress_(std::make_unique<EventProgress>(events_)),
      transport_(link_, *log_),
      connection_(bus, link_, transport_, *log_, ids),
      procedure_(choice_, link_, transport_, connection_, *log_, *progress_) {
    connection_.runUpdate = [this] { RunUpdate(); };
    procedure_.onFinished = [this](UpdateOutcome outcome) {
        if (events_.finished) {
            events_.finished(outcome);
        }
    };
    thread_ = std::thread([this] { Run(); });
}

Session::~Session() {
    bus_.SetEventHandler({});
    Post([this] {
        if (link_.g_bConnected || transport_.Attached()) {
            connection_.CloseDevice();
        }
    });
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Session::Start() {
    Post([this] {
        if (started_) {
            return;
        }
        started_ = true;
        transport_.Start();
        bus_.SetEventHandler([this](const link::DeviceEvent& event) { OnBusEvent(event); });
        connection_.ScanForDevice();
    });
}

void Session::ChooseFile(const std::string& path, const std::string& fileName) {
    Post([this, path, fileName] {
        choice_.g_strUpdatePath = path;
        choice_.g_strUpdateFileName = fileName;
        log_->AppendLog("Open Update File: " + path, 1, 1);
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
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_all();
}

bool Session::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [&] { return queue_.empty() && !busy_; });
}

void Session::SetTimeSource(std::function<std::string()> now) {
    log_->SetTimeSource(std::move(now));
}

void Session::OnBusEvent(const link::DeviceEvent& event) {
    Post([this, event] { connection_.OnDeviceChange(event); });
}

void Session::RunUpdate() {
    ++updatesRunning_;  // a resumed update runs inside the scan of another request
    procedure_.OnUpdate();
    --updatesRunning_;
}

void Session::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;  // stopping, and everything posted before has run
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        task();
        lock.lock();
        busy_ = false;
        if (queue_.empty()) {
            idle_.notify_all();
        }
    }
}

}  // namespace verdanthos::session
