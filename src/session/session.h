// The one serial thread that runs what the window thread used to: the start-up scan,
// updates, device arrival and removal, and closing. Front-ends post requests and get
// log lines, progress and outcomes back as events, which they format and marshal to
// their own thread themselves.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/mutex.h"
#include "base/thread_starter.h"
#include "bus/hid_bus.h"
#include "link/device_connection.h"
#include "link/identifier_source.h"
#include "link/link_state.h"
#include "link/report_transport.h"
#include "session/regular_update_files.h"
#include "update/ports.h"
#include "update/update_events.h"
#include "update/update_procedure.h"

namespace verdanthos::session {

// One log message as the procedure gave it; each front-end makes its own line of it.
struct LogEvent {
    std::string text;
    std::tm localTime{};                           // when it was logged
    std::chrono::system_clock::time_point when{};  // the same, for a timestamp with a date
    int timeFlag = 1;                              // 1: the line ends in " (HH:MM:SS)"
    int lineBreakFlag = 1;                         // 1: then a line break
};

struct ProgressEvent {
    enum class Kind { Pos, Label, Show };
    Kind kind = Kind::Pos;
    int pos = 0;
    std::string label;
    bool visible = false;
};

// A message shown in a box of its own rather than in the log (memory ran out during a
// scan): the window shows it modally, the command line on standard error.
struct MessageEvent {
    std::string text;
};

// Thread contract: the callbacks run on the session thread or on the transport's writer
// thread (a failed write), one call at a time and in the order the events happened; never
// while the session holds a lock of its own. So a callback may post to the session, but
// must not wait for it (WaitIdle, the destructor).
struct SessionEvents {
    std::function<void(const LogEvent& event)> log;
    std::function<void(const ProgressEvent& event)> progress;
    std::function<void(const MessageEvent& event)> message;
    // The end of every update attempt, a resumed one included.
    std::function<void(UpdateOutcome outcome)> finished;
    // An update begins (true) or has ended (false), a resumed one included, also one that
    // runs inside another's scan; UpdateRunning() already counts the change when it is called.
    std::function<void(bool running)> updateRunning;
    // Where an update stands (scanning, awaiting restart, resuming, downloading), and each
    // record's exchange (front-ends that show more than the log; the window takes neither).
    std::function<void(UpdateStage stage)> stage;
    std::function<void(const RecordAttempt& record)> record;
    // Every typed event of the core and the connection, unchanged and in order with the
    // callbacks above: log lines (without their time: see log), progress, every stage,
    // records, version answers, open failures and each attempt's end with its cause.
    std::function<void(const UpdateEvent& event)> update;
};

class Session {
public:
    // startThread starts the session's thread and the transport's worker threads, all
    // here: one the system will not start throws std::system_error from the constructor,
    // before anything was sent (tests make it fail). replyDeadline: how long each frame
    // waits for its reply; long test runs shorten it.
    Session(link::HidBus& bus, link::IdentifierSource& ids, SessionEvents events,
            link::ThreadStarter startThread = link::StartThread,
            std::chrono::milliseconds replyDeadline = link::kReplyDeadline);
    ~Session();  // closes the device, stops the threads
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Keeps the session to one module, named by its identity, its node or "serial:" and its
    // serial (see DeviceConnection::PinTo), through its restart as well. Before Start.
    void PinDevice(const std::string& identityOrNode);
    // Asked on the session thread when the module arrives back in its loader after the
    // restart an update sent it into, before anything is sent: false drops the arrival (the
    // device is closed again and the update's claim let go) and every later one, as a stop
    // does. Before Start.
    void SetResumeGate(std::function<bool()> mayResume);
    // Start-up: device notifications, first scan. Once.
    void Start();
    // Records the chosen file and logs it.
    void ChooseFile(const std::string& path, const std::string& fileName);
    void Update();
    // Closes the device; later requests are still served.
    void Close();
    // Asks the update under way, and every later one, to stop before its next record (the
    // one under way is finished first); it ends with UpdateOutcome::Interrupted and the
    // device closed. Safe from any thread.
    void RequestStop() { stopRequested_ = true; }
    // Runs any request on the session thread, in order with the others.
    void Post(std::function<void()> task);

    // Waits until every request posted so far has run. False when the deadline passed.
    bool WaitIdle(std::chrono::milliseconds timeout);
    bool UpdateRunning() const { return updatesRunning_.load() > 0; }

    const link::LinkState& link() const { return link_; }
    // Why the last open of a matching device failed (permissions, say); nothing if it opened.
    std::optional<link::OpenFailure> LastOpenFailure() const {
        return connection_.LastOpenFailure();
    }

    // Tests swap the time source for determinism.
    void SetTimeSource(std::function<std::tm()> now);

private:
    class EventQueue;
    class EventLog;
    class EventProgress;
    class EventObserver;

    void Run();
    // Runs the task as soon as the current one is done, before the requests still waiting
    // (as a window handles a message sent from another thread before those posted to it).
    void PostNext(std::function<void()> task);
    void RunUpdate(bool resumed = false);
    void OnBusEvent(const link::DeviceEvent& event);

    link::HidBus& bus_;
    const link::ThreadStarter startThread_;
    // Declared before the transport: its threads emit and post until they are joined.
    std::unique_ptr<EventQueue> events_;
    std::unique_ptr<EventLog> log_;
    std::unique_ptr<EventProgress> progress_;
    std::unique_ptr<EventObserver> observer_;
    Mutex mutex_;
    CondVar wake_{mutex_};
    CondVar idle_{mutex_};
    std::deque<std::function<void()>> queue_ GUARDED_BY(mutex_);
    std::size_t next_ GUARDED_BY(mutex_) = 0;  // tasks at the queue's head put there by PostNext
    bool busy_ GUARDED_BY(mutex_) = false;
    bool stopping_ GUARDED_BY(mutex_) = false;
    // The newest arrival queued per module identity (lower case): only it scans, so a module
    // that drops off and comes back many times leaves at most one scan waiting.
    std::map<std::string, std::uint64_t> newestArrival_ GUARDED_BY(mutex_);
    std::uint64_t arrivals_ GUARDED_BY(mutex_) = 0;
    link::LinkState link_;
    UpdateChoice choice_;
    RegularUpdateFiles files_;
    link::ReportTransport transport_;
    link::DeviceConnection connection_;
    UpdateProcedure procedure_;
    std::atomic<int> updatesRunning_{0};
    std::atomic<bool> stopRequested_{false};
    std::function<bool()> mayResume_;     // session thread only
    bool started_ = false;                // session thread only
    link::Subscription busSubscription_;  // session thread only
    bool closed_ = false;                 // session thread only: the session is going
    std::thread thread_;
};

}  // namespace verdanthos::session
