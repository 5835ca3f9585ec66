// A HID bus whose module answers as a trace (link/bus_trace.h) says it once did: the same
// replies to the same frames after the same delays, the same arrivals and removals (the
// restart into the loader) at the same point, the same refused opens and failed writes.
// So a run recorded on someone's hardware can be run again here, without it.
//
// The trace is followed in order. A frame the tool writes must be the next one recorded;
// what the module did after it is then played back, each step as long after that frame as
// it was recorded. A frame that differs, or one the trace does not have, ends the replay:
// the module leaves the bus and the difference is kept for the front-end to tell.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "bus/hid_bus.h"
#include "bus/subscriber_list.h"
#include "trace/bus_trace.h"

namespace verdanthos::sim {

class ReplayBus : public link::HidBus {
public:
    // The trace as ParseTrace gives it (a start line first).
    explicit ReplayBus(std::vector<link::TraceEntry> trace);
    ~ReplayBus() override;
    ReplayBus(const ReplayBus&) = delete;
    ReplayBus& operator=(const ReplayBus&) = delete;

    std::vector<link::HidInterfaceInfo> Enumerate() override;
    link::OpenResult Open(const std::string& path) override;
    link::Subscription Subscribe(EventHandler handler) override;
    // A simulated module lives in this process: only the users of this bus contend.
    link::ClaimResult ClaimUpdate(const std::string& identity) override {
        return claims_.Claim(identity);
    }

    // What ended the replay early: the frame the tool wrote that the trace does not have.
    std::optional<std::string> Divergence() const;
    // Once the run is over: the frames of the trace that the tool never wrote, if any.
    std::optional<std::string> Unfinished() const;

    class Device;

private:
    using Clock = std::chrono::steady_clock;

    // What a read gives: a report or how the read ended.
    struct Arrived {
        link::IoStatus status = link::IoStatus::Ok;
        Report report{};
        std::uint32_t count = 0;
        int osError = 0;
        std::string detail;
    };
    // One device number of the trace: what its reads will give.
    struct Channel {
        std::string path;
        std::deque<Arrived> inbox;
        bool cancelled = false;
        bool gone = false;
    };

    friend class Device;
    link::IoResult Write(std::uint32_t device, const Report& report);
    link::IoResult Read(std::uint32_t device, Report& report);
    void CancelRead(std::uint32_t device);

    // Plays the trace from the cursor up to the next frame the tool must write, each step
    // when it is due (all of them at once when flush). Gives when the next step is due.
    std::optional<Clock::time_point> AdvanceLocked(Clock::time_point now, bool flush)
        REQUIRES(mutex_);
    void ApplyLocked(std::size_t index) REQUIRES(mutex_);
    // A report is traced when the tool has read it, so one read just before the module
    // left can follow the removal in the trace. Plays such reports at the removal and
    // tells whether any of them still waits to be read: the removal waits for that.
    bool PullReportsBeforeRemovalLocked(std::size_t removal) REQUIRES(mutex_);
    void DivergeLocked(std::string why) REQUIRES(mutex_);
    // The interface each arrival brings, found once for the whole trace (a trace may hold
    // many thousands of arrivals): the first listing after it that has its path, else the
    // nearest earlier one with its identity.
    void IndexArrivals();
    void EventThread();

    const std::vector<link::TraceEntry> trace_;
    std::vector<std::size_t> opens_;               // the open lines, in order
    std::vector<std::size_t> frames_;              // the out lines, in order
    std::vector<std::size_t> reports_;             // the in lines, in order
    std::vector<bool> pulled_ GUARDED_BY(mutex_);  // played ahead of their place
    std::uint32_t framesInTrace_ = 0;
    std::map<std::size_t, link::HidInterfaceInfo> arrivalInterfaces_;  // by trace index
    mutable Mutex mutex_;
    CondVar changed_{mutex_};
    std::size_t cursor_ GUARDED_BY(mutex_) = 0;
    std::size_t nextOpen_ GUARDED_BY(mutex_) = 0;
    std::uint32_t framesWritten_ GUARDED_BY(mutex_) = 0;
    // The last frame matched: when it came here, and when in the trace.
    Clock::time_point anchor_ GUARDED_BY(mutex_);
    std::uint64_t anchorUs_ GUARDED_BY(mutex_) = 0;
    std::vector<link::HidInterfaceInfo> present_ GUARDED_BY(mutex_);
    std::map<std::uint32_t, Channel> channels_ GUARDED_BY(mutex_);
    std::optional<std::string> divergence_ GUARDED_BY(mutex_);
    std::deque<link::DeviceEvent> events_ GUARDED_BY(mutex_);
    bool stopping_ GUARDED_BY(mutex_) = false;
    link::SubscriberList subscribers_;
    link::InProcessClaims claims_;
    std::thread thread_;
};

}  // namespace verdanthos::sim
