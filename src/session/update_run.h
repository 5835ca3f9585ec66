// One module taken from its first command to a result: the session, the wait through the
// module's restart into its loader with its timeout, an interrupt, and everything the run
// learnt on the way. The single update, every module of --all and any front-end that
// updates one module use it; nothing else decides whether a module came back in time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "bus/hid_bus.h"
#include "link/identifier_source.h"
#include "session/restart_wait.h"
#include "session/session.h"
#include "update/update_events.h"

namespace verdanthos::session {

struct UpdateRunRequest {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // The module, by identity, node or "serial:" and its serial; empty: the first match.
    std::string pin;
    std::string path;      // the update file as the session opens it
    std::string fileName;  // its name alone, for the name rule
    // How long the module may take to come back in its loader after it restarted; the
    // download after it is bounded by the procedure's own limits.
    std::chrono::milliseconds restartTimeout{30000};
};

// How the restart into the loader went, when there was one.
enum class RestartState {
    None,         // no restart was awaited
    Waiting,      // restarting, its deadline still ahead
    Back,         // came back in time: the resumed attempt has the word
    TimedOut,     // not back by its deadline: a later arrival is dropped, nothing sent
    Interrupted,  // the user asked to stop while it restarted: the same
};

struct UpdateRunResult {
    // The run's outcome: the last attempt's, AwaitingRestart when the module did not come
    // back in time, Interrupted when a stop ended the wait for it.
    UpdateOutcome outcome = UpdateOutcome::NoResponse;
    UpdateEnd end;  // the last attempt's end, with its cause
    RestartState restart = RestartState::None;
    std::chrono::milliseconds restartTimeout{0};
    bool interrupted = false;    // a stop was asked for
    bool reachedLoader = false;  // resumed after the restart, or answered from its loader
    bool downloading = false;    // the last attempt reached its records
    std::optional<OpenFailed> openFailure;  // the last scan's open failed so
    // What the module answered to the version query, before the update and in its loader.
    std::optional<std::string> version;
    std::optional<std::string> loaderVersion;
    ProgressReport progress;  // what the module had acknowledged when the run ended
    std::chrono::duration<double> duration{};
    // The module the scan took, once one matched.
    std::string identity;
    std::string node;
    std::string serial;
};

// What a run tells as it goes, from the session's threads, one call at a time.
class UpdateRunListener {
public:
    virtual ~UpdateRunListener() = default;
    virtual void Log(const LogEvent& /*event*/) {}
    // The bar's calls, as the window's bar receives them.
    virtual void Bar(const ProgressEvent& /*event*/) {}
    virtual void Message(std::string_view /*text*/) {}
    // Every typed event of the core, unchanged.
    virtual void Event(const UpdateEvent& /*event*/) {}
    // The module's version, each kind once, as soon as it is answered.
    virtual void Version(std::string_view /*text*/, bool /*loader*/) {}
    // Poll may now say more (an attempt ended, a restart began or came back, a stop), from
    // any thread: a front-end that cannot block on Wait (a window's event loop, several
    // runs at once) polls then, and again at NextDeadline.
    virtual void Changed() {}
};

class UpdateRun {
public:
    UpdateRun(link::HidBus& bus, UpdateRunRequest request, UpdateRunListener& listener);
    ~UpdateRun();
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    // Starts the session, chooses the file and asks for the update. Once.
    void Start();
    // Asks the run to stop: the record under way is finished, a module on its way back
    // from its restart is not waited for. From any thread, before or after Start.
    void Stop();
    // Waits for the result: the attempts' own limits bound it, and the restart wait its
    // timeout. May follow Poll.
    UpdateRunResult Wait();
    // The result once there is one, without waiting: the restart timeout is taken when Poll
    // finds its deadline passed, as Wait would.
    std::optional<UpdateRunResult> Poll();
    // When Poll must look again by itself: the restart's deadline, while it is awaited.
    std::optional<std::chrono::steady_clock::time_point> NextDeadline() const;

private:
    bool MayResume();
    // Settles the restart wait at now and keeps its state in the result.
    void Decide() REQUIRES(mutex_);
    // Whether the run has its result; settles the restart wait at now.
    bool Final() REQUIRES(mutex_);
    // The result, its outcome and duration fixed the first time.
    UpdateRunResult Finish() REQUIRES(mutex_);
    void Heard(const UpdateEvent& event);

    const UpdateRunRequest request_;
    UpdateRunListener& listener_;
    link::FixedIdentifiers ids_;
    std::chrono::steady_clock::time_point started_{};
    mutable Mutex mutex_;
    CondVar changed_{mutex_};
    UpdateRunResult result_ GUARDED_BY(mutex_);
    std::uint64_t ends_ GUARDED_BY(mutex_) = 0;  // attempts ended so far
    bool finished_ GUARDED_BY(mutex_) = false;
    // The one decision whether the module came back in time (module 0 of one).
    RestartWait restart_ GUARDED_BY(mutex_);
    std::unique_ptr<Session> session_;
};

}  // namespace verdanthos::session
