// The one serial thread that runs what the window thread used to: the start-up scan,
// updates, device arrival and removal, and closing. Front-ends post requests and get
// log lines and progress back as events on this thread; they marshal them themselves.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "link/device_connection.h"
#include "link/hid_bus.h"
#include "link/identifier_source.h"
#include "link/report_transport.h"
#include "update/link_state.h"
#include "update/ports.h"
#include "update/update_procedure.h"

namespace verdanthos::session {

struct ProgressEvent {
    enum class Kind { Pos, Label, Show };
    Kind kind = Kind::Pos;
    int pos = 0;
    std::string label;
    bool visible = false;
};

struct SessionEvents {
    // One finished log line: the message, the time suffix and "\r\n" as flagged.
    std::function<void(const std::string& line)> log;
    std::function<void(const ProgressEvent& event)> progress;
    // The end of every update attempt, a resumed one included.
    std::function<void(UpdateOutcome outcome)> finished;
};

class Session {
public:
    Session(link::HidBus& bus, link::IdentifierSource& ids, SessionEvents events);
    ~Session();  // closes the device, stops the threads
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Start-up: transport threads, device notifications, first scan. Once.
    void Start();
    // Records the chosen file and logs it.
    void ChooseFile(const std::string& path, const std::string& fileName);
    void Update();
    // Closes the device; later requests are still served.
    void Close();
    // Runs any request on the session thread, in order with the others.
    void Post(std::function<void()> task);

    // Waits until every request posted so far has run. False when the deadline passed.
    bool WaitIdle(std::chrono::milliseconds timeout);
    bool UpdateRunning() const { return updatesRunning_.load() > 0; }

    const LinkState& link() const { return link_; }
    // The OS error of the last failed open of a matching device (permissions, say); 0 if none.
    int LastOpenError() const { return connection_.LastOpenError(); }

    // Tests and the command line swap the time source for determinism.
    void SetTimeSource(std::function<std::string()> now);

private:
    class EventLog;
    class EventProgress;

    void Run();
    void RunUpdate();
    void OnBusEvent(const link::DeviceEvent& event);

    link::HidBus& bus_;
    SessionEvents events_;
    std::unique_ptr<EventLog> log_;
    std::unique_ptr<EventProgress> progress_;
    LinkState link_;
    UpdateChoice choice_;
    link::ReportTransport transport_;
    link::DeviceConnection connection_;
    UpdateProcedure procedure_;
    std::atomic<int> updatesRunning_{0};
    bool started_ = false;  // session thread only

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace verdanthos::session
