// A HID bus that hosts simulated modules and other devices, with USB-like timing.
//
// Every arrival gets a new node path while the identity (the "port") stays, as Linux
// re-enumerates a device that restarts. Replies are delivered frameLatency after the
// write (plus the module's own delay); events arrive on the bus's own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "bus/hid_bus.h"
#include "bus/subscriber_list.h"
#include "sim/plug_schedule.h"
#include "sim/simulated_module.h"

namespace verdanthos::sim {

struct BusTiming {
    // Time from a write to its reply on the wire; full-speed USB is about 2 ms a round trip.
    std::chrono::microseconds frameLatency{0};
};

// How late the simulated wire delivered its replies, all told: the simulator's own timer
// error, to be told apart from the time the tool itself spends.
struct WireTimerError {
    std::chrono::nanoseconds total{0};
    std::uint64_t replies = 0;
};

class SimulatedBus : public link::HidBus {
public:
    explicit SimulatedBus(BusTiming timing = {});
    ~SimulatedBus() override;
    SimulatedBus(const SimulatedBus&) = delete;
    SimulatedBus& operator=(const SimulatedBus&) = delete;

    // Plugs a module in at a port; it stays owned by the caller and must outlive the bus.
    void AddModule(const std::string& port, std::uint16_t vendorId, std::uint16_t productId,
                   SimulatedModule& module, bool present = true);
    // Plugs in a device that never answers (another HID device on the bus).
    void AddOtherDevice(const std::string& port, std::uint16_t vendorId, std::uint16_t productId);

    void Unplug(const std::string& port);
    void Plug(const std::string& port);
    // Plugs the module in running its loader (it was pulled out in the middle of an update).
    void PlugInLoader(const std::string& port);
    // Carries out each step at its time from now, on the bus's own thread; a step of a port
    // that is already where the step puts it changes nothing.
    void SchedulePlugs(const std::string& port, const PlugSchedule& schedule);
    // Makes every later open of the port fail with this OS error code (0 clears it).
    void SetOpenError(const std::string& port, int error);
    // The port's own wire time for devices opened from now on, instead of the bus's.
    void SetFrameLatency(const std::string& port, std::chrono::microseconds latency);
    // The serial number string the module gives in its firmware and in its loader (empty:
    // none, as every port has until this is called).
    void SetSerials(const std::string& port, std::string firmware, std::string loader);

    bool Present(const std::string& port) const;
    std::string NodePath(const std::string& port) const;
    std::uint32_t Arrivals(const std::string& port) const;
    WireTimerError TimerError() const;
    // Waits until every arrival and removal so far has reached the subscribers: events come
    // on the bus's own thread, so a caller that plugged something knows no more otherwise.
    // False when the deadline passed first.
    bool WaitEventsDelivered(std::chrono::milliseconds timeout);

    std::vector<link::HidInterfaceInfo> Enumerate() override;
    link::OpenResult Open(const std::string& path) override;
    link::Subscription Subscribe(EventHandler handler) override;
    // A simulated module lives in this process: only the users of this bus contend.
    link::ClaimResult ClaimUpdate(const std::string& identity) override {
        return claims_.Claim(identity);
    }

    class Device;  // an opened interface

private:
    struct Port;
    using Clock = std::chrono::steady_clock;

    void AddPort(const std::string& port, std::uint16_t vendorId, std::uint16_t productId,
                 SimulatedModule* module, bool present);
    void Schedule(Clock::time_point due, std::function<void()> action);
    void SchedulerThread();
    void ArriveLocked(Port& port) REQUIRES(mutex_);
    void LeaveLocked(Port& port) REQUIRES(mutex_);
    void EmitLocked(link::DeviceEvent event) REQUIRES(mutex_);
    void Restart(const std::string& portName);
    void CountLateness(Clock::duration lateness);

    const BusTiming timing_;
    mutable Mutex mutex_;
    CondVar wake_{mutex_};
    CondVar delivered_{mutex_};
    std::map<std::string, std::unique_ptr<Port>> ports_ GUARDED_BY(mutex_);
    std::uint32_t nextNode_ GUARDED_BY(mutex_) = 0;
    link::SubscriberList subscribers_;
    link::InProcessClaims claims_;
    std::deque<link::DeviceEvent> events_ GUARDED_BY(mutex_);
    bool delivering_ GUARDED_BY(mutex_) = false;  // one taken off events_, not yet heard
    std::multimap<Clock::time_point, std::function<void()>> timers_ GUARDED_BY(mutex_);
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::atomic<std::uint64_t> lateNanoseconds_{0};
    std::atomic<std::uint64_t> repliesDelivered_{0};
    std::thread thread_;
};

}  // namespace verdanthos::sim
