/*
 * Models a USB bus in memory: ports that come and go, handles opened on them, and replies that
 * arrive after a modelled delay. A write goes to the module at once; its answers wait in the
 * handle's inbox, ordered by due time, until Read finds them due. Unplugging, restarts and
 * scheduled plug steps run as timers on one scheduler thread, which also delivers the arrival and
 * removal events. The bus and each handle have a mutex of their own: the bus's may be held while a
 * handle's is taken, never the other way round. Timer actions and event handlers run without the
 * bus's mutex.
 */
#include "sim/simulated_bus.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "platform/platform.h"

namespace verdanthos::sim {
namespace {

// How long before a reply is due its reader stops sleeping and spins.
constexpr auto kSpinWindow = std::chrono::microseconds(150);

}  // namespace

using link::IoResult;
using link::IoStatus;

// What the bus knows of a port, whether or not a device is plugged in. It outlives a stay on the
// bus, so settings and the arrival count carry over to the next one.
struct SimulatedBus::Port {
    std::string name;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    SimulatedModule* module = nullptr;  // null: a device that never answers
    bool present = false;
    // Renewed at each arrival and kept after a removal, so the removal event can still name the
    // node.
    std::string nodePath;
    int openError = 0;
    std::optional<std::chrono::microseconds> frameLatency;  // none: the bus's
    std::string serial;        // in the firmware (and for a device that never answers)
    std::string loaderSerial;  // in the loader
    std::uint32_t arrivals = 0;
    // Weak, so the bus can tell open handles that the device has left without keeping alive those
    // their users have dropped.
    std::vector<std::weak_ptr<Device>> opened;
};

// One opened handle, good for a single stay on the bus: once marked gone it stays gone, and a
// device that returns must be opened again. It keeps a plain reference to the bus, so it must not
// be used after the bus is destroyed.
class SimulatedBus::Device : public link::HidDevice {
public:
    Device(SimulatedBus& bus, std::string port, SimulatedModule* module,
           std::chrono::microseconds frameLatency)
        : bus_(bus), port_(std::move(port)), module_(module), frameLatency_(frameLatency) {}

    IoResult Write(const Report& report) override {
        {
            // Held only for the check. Schedule takes the bus's mutex, and LeaveLocked takes this
            // one while holding that, so keeping it here could deadlock.
            MutexLock lock(mutex_);
            if (gone_) {
                return {IoStatus::Gone, 0, 0, "the device has left the bus"};
            }
        }
        if (module_ == nullptr) {
            return {IoStatus::Ok, kReportSize, 0, {}};
        }
        // Taken before the module handles the frame, so the time the handling takes is not added
        // to the modelled delay.
        const auto now = Clock::now();
        const SimulatedModule::Response response = module_->HandleOutputReport(report);
        // With a latency of 2000 microseconds and a module delay of 500, the reply is due 2500
        // microseconds after the write.
        const auto due = now + frameLatency_ + response.delay;
        if (response.unplug) {
            // Captures the bus and the port's name, not this handle, which may be destroyed before
            // the timer runs. A reply due at the same moment still gets through, because MarkGone
            // drops only later ones.
            bus_.Schedule(due, [bus = &bus_, port = port_] { bus->Unplug(port); });
        }
        if (response.reply) {
            Push(due, {*response.reply, now, response.record});
        }
        for (const auto& extra : response.extras) {
            // Counted from the latency alone, not from the reply's own delay, so an extra may come
            // before the reply. Without a record number it takes no part in the check for late
            // replies.
            Push(now + frameLatency_ + extra.delay, {extra.report, now, std::nullopt});
        }
        if (response.restart) {
            bus_.Schedule(due, [bus = &bus_, port = port_] { bus->Restart(port); });
        }
        return {IoStatus::Ok, kReportSize, 0, {}};
    }

    // Write only queues what is to come; the modelled wire time is spent in Read.
    bool WriteCompletesAtOnce() const override { return true; }

    IoResult Read(Report& report) override {
        // Replies are due at modelled USB times: the reading thread's timers must be fine.
        thread_local const bool fineTimers = [] {
            // Runs once per reading thread, at its first Read, because the initialiser of a
            // thread_local runs once in each thread.
            platform::UseFineTimers();
            return true;
        }();
        (void)fineTimers;
        MutexLock lock(mutex_);
        while (true) {
            // Looked at first, so a cancel wins over replies that are ready. Nothing resets the
            // flag, so later reads on this handle end the same way.
            if (cancelled_) {
                return {IoStatus::Cancelled, 0, 0, {}};
            }
            const auto now = Clock::now();
            // Comes before the check for gone, so replies that were due before the device left can
            // still be read.
            if (!inbox_.empty() && inbox_.begin()->first <= now) {
                bus_.CountLateness(now - inbox_.begin()->first);
                const Reply reply = std::move(inbox_.begin()->second);
                inbox_.erase(inbox_.begin());
                // The module is called without the mutex, as in Write, and a writer can push
                // meanwhile.
                lock.Unlock();
                // Measured when it reaches the host, wherever the lateness came from: the
                // modelled delay or a slow thread. Close to the deadline counts as late.
                if (reply.record && now - reply.written >= module_->HostReplyDeadline() * 4 / 5) {
                    module_->ReplyCameLate(*reply.record);
                }
                report = reply.report;
                return {IoStatus::Ok, kReportSize, 0, {}};
            }
            if (gone_) {
                return {IoStatus::Gone, 0, 0, "the device has left the bus"};
            }
            if (inbox_.empty()) {
                // Push, CancelRead and MarkGone signal this. The loop then starts over, as the
                // wake alone does not say which of them it was.
                changed_.Wait();
                continue;
            }
            // A timed wait wakes tens of microseconds late, which would add to every frame
            // of the modelled wire: sleep until shortly before the reply is due, then spin.
            const auto due = inbox_.begin()->first;  // the node may go while we wait
            // A reply due in 2000 microseconds is slept on for 1850 and spun on for the last 150.
            if (now < due - kSpinWindow) {
                changed_.WaitUntil(due - kSpinWindow);
            } else {
                // Released on each turn of the spin, so that a push, a cancel or a removal can get
                // in; the loop then looks at the inbox afresh, where an earlier reply may now be
                // first.
                lock.Unlock();
                std::this_thread::yield();
                lock.Lock();
            }
        }
    }

    void CancelRead() override {
        {
            MutexLock lock(mutex_);
            cancelled_ = true;
        }
        changed_.SignalAll();
    }

    // Called from LeaveLocked with the bus's mutex held, so nothing in here may call back into a
    // bus method that locks.
    void MarkGone() {
        {
            MutexLock lock(mutex_);
            gone_ = true;
            // Replies not yet on the wire are lost with the device.
            const auto now = Clock::now();
            // A device that leaves at 10 ms loses a reply due at 12 ms but keeps one due at 9 ms
            // that nobody has read yet.
            std::erase_if(inbox_, [&](const auto& entry) { return entry.first > now; });
        }
        changed_.SignalAll();
    }

private:
    struct Reply {
        Report report;
        Clock::time_point written;            // when the frame it answers was written
        std::optional<std::uint32_t> record;  // a data frame's record, for ReplyCameLate
    };

    void Push(Clock::time_point due, Reply reply) {
        {
            MutexLock lock(mutex_);
            // The multimap sorts by due time, so a reply with a short delay overtakes an earlier
            // one with a long delay. Equal times keep the order of pushing.
            inbox_.emplace(due, std::move(reply));
        }
        changed_.SignalAll();
    }

    SimulatedBus& bus_;
    const std::string port_;
    SimulatedModule* const module_;
    const std::chrono::microseconds frameLatency_;
    Mutex mutex_;
    CondVar changed_{mutex_};
    std::multimap<Clock::time_point, Reply> inbox_ GUARDED_BY(mutex_);
    bool cancelled_ GUARDED_BY(mutex_) = false;
    bool gone_ GUARDED_BY(mutex_) = false;
};

SimulatedBus::SimulatedBus(BusTiming timing) : timing_(timing) {
    // Started in the body, when the bus's members are all built, since the thread uses them at
    // once.
    thread_ = std::thread([this] { SchedulerThread(); });
}

SimulatedBus::~SimulatedBus() {
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    wake_.SignalAll();
    // After the join no timer action can run, so their captured this cannot outlive the bus.
    // Timers and events still waiting are dropped. The bus must not be destroyed from a handler or
    // an action, as the thread would then join itself.
    thread_.join();
}

void SimulatedBus::AddModule(const std::string& port, std::uint16_t vendorId,
                             std::uint16_t productId, SimulatedModule& module, bool present) {
    AddPort(port, vendorId, productId, &module, present);
}

void SimulatedBus::AddOtherDevice(const std::string& port, std::uint16_t vendorId,
                                  std::uint16_t productId) {
    AddPort(port, vendorId, productId, nullptr, true);
}

void SimulatedBus::AddPort(const std::string& port, std::uint16_t vendorId, std::uint16_t productId,
                           SimulatedModule* module, bool present) {
    MutexLock lock(mutex_);
    auto& p = ports_[port];
    p = std::make_unique<Port>();
    p->name = port;
    p->vendorId = vendorId;
    p->productId = productId;
    p->module = module;
    // Arrives with the port's defaults; serials, latency and open error are set by later calls.
    if (present) {
        ArriveLocked(*p);
    }
}

void SimulatedBus::Unplug(const std::string& port) {
    MutexLock lock(mutex_);
    if (auto it = ports_.find(port); it != ports_.end() && it->second->present) {
        LeaveLocked(*it->second);
    }
}

void SimulatedBus::Plug(const std::string& port) {
    MutexLock lock(mutex_);
    if (auto it = ports_.find(port); it != ports_.end() && !it->second->present) {
        ArriveLocked(*it->second);
    }
}

void SimulatedBus::PlugInLoader(const std::string& port) {
    MutexLock lock(mutex_);
    if (auto it = ports_.find(port); it != ports_.end() && !it->second->present) {
        if (it->second->module != nullptr) {
            // The mode changes before the arrival is announced, so a listing made on that event
            // already shows the loader's serial. A device without a module just arrives.
            it->second->module->EnterLoader();
        }
        ArriveLocked(*it->second);
    }
}

void SimulatedBus::SchedulePlugs(const std::string& port, const PlugSchedule& schedule) {
    // Read once, so the steps share a start: those at 500 and 900 ms come 400 ms apart however
    // long the loop takes.
    const auto now = Clock::now();
    for (const PlugStep& step : schedule) {
        Schedule(now + step.at, [this, port, kind = step.kind] {
            switch (kind) {
                case PlugStep::Kind::Out:
                    Unplug(port);
                    break;
                case PlugStep::Kind::In:
                    Plug(port);
                    break;
                case PlugStep::Kind::InLoader:
                    PlugInLoader(port);
                    break;
            }
        });
    }
}

bool SimulatedBus::WaitEventsDelivered(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    MutexLock lock(mutex_);
    // An event being delivered has already left the queue, so both conditions are needed. Timers
    // still to come are not waited for. Called from a handler, this would use up the whole
    // timeout, since delivering_ clears only after the handlers return.
    while ((!events_.empty() || delivering_) && Clock::now() < deadline) {
        delivered_.WaitUntil(deadline);
    }
    return events_.empty() && !delivering_;
}

void SimulatedBus::SetOpenError(const std::string& port, int error) {
    MutexLock lock(mutex_);
    if (auto it = ports_.find(port); it != ports_.end()) {
        // Affects later opens only; handles already open keep working.
        it->second->openError = error;
    }
}

void SimulatedBus::SetFrameLatency(const std::string& port, std::chrono::microseconds latency) {
    MutexLock lock(mutex_);
    if (auto it = ports_.find(port); it != ports_.end()) {
        // Open copies the value into the handle, so a handle opened earlier keeps its old latency.
        it->second->frameLatency = latency;
    }
}

void SimulatedBus::SetSerials(const std::string& port, std::string firmware, std::string loader) {
    MutexLock lock(mutex_);
    if (auto it = ports_.find(port); it != ports_.end()) {
        it->second->serial = std::move(firmware);
        it->second->loaderSerial = std::move(loader);
    }
}

void SimulatedBus::CountLateness(Clock::duration lateness) {
    // Reached from Read under the handle's mutex, so it must not take the bus's; the two totals
    // are atomics instead.
    lateNanoseconds_ += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(lateness).count());
    ++repliesDelivered_;
}

WireTimerError SimulatedBus::TimerError() const {
    // Two separate loads: while replies are being read, the sum and the count may be a reply
    // apart.
    return {std::chrono::nanoseconds(lateNanoseconds_.load()), repliesDelivered_.load()};
}

bool SimulatedBus::Present(const std::string& port) const {
    MutexLock lock(mutex_);
    auto it = ports_.find(port);
    return it != ports_.end() && it->second->present;
}

std::string SimulatedBus::NodePath(const std::string& port) const {
    MutexLock lock(mutex_);
    auto it = ports_.find(port);
    return it == ports_.end() ? std::string() : it->second->nodePath;
}

std::uint32_t SimulatedBus::Arrivals(const std::string& port) const {
    MutexLock lock(mutex_);
    auto it = ports_.find(port);
    return it == ports_.end() ? 0 : it->second->arrivals;
}

std::vector<link::HidInterfaceInfo> SimulatedBus::Enumerate() {
    MutexLock lock(mutex_);
    std::vector<link::HidInterfaceInfo> out;
    for (const auto& [name, port] : ports_) {
        if (port->present) {
            // Decided at the moment of listing, so a module that has restarted shows its other
            // serial under the same vendor and product id.
            const bool loader =
                port->module != nullptr && port->module->mode() == SimulatedModule::Mode::Loader;
            out.push_back({port->nodePath, name, port->vendorId, port->productId,
                           loader ? port->loaderSerial : port->serial});
        }
    }
    return out;
}

link::OpenResult SimulatedBus::Open(const std::string& path) {
    MutexLock lock(mutex_);
    for (auto& [name, port] : ports_) {
        // A path from before a replug matches nothing, because arrivals get a new node number;
        // such an open ends in not found.
        if (!port->present || port->nodePath != path) {
            continue;
        }
        // Applies only to a port that is present and was asked for by its current path; otherwise
        // the answer is not found.
        if (port->openError != 0) {
            const link::OpenFailure failure = link::ClassifyOpenError(port->openError);
            return {nullptr, port->openError, platform::OsErrorText(port->openError),
                    failure == link::OpenFailure::AccessDenied ? "the simulated port refuses access"
                                                               : "",
                    failure};
        }
        auto device = std::make_shared<Device>(*this, name, port->module,
                                               port->frameLatency.value_or(timing_.frameLatency));
        port->opened.push_back(device);
        return {device, 0, {}, {}};
    }
    const int error = platform::NoSuchDeviceError();
    return {nullptr, error, platform::OsErrorText(error), {}, link::OpenFailure::NotFound};
}

link::Subscription SimulatedBus::Subscribe(EventHandler handler) {
    return subscribers_.Add(std::move(handler));
}

void SimulatedBus::Schedule(Clock::time_point due, std::function<void()> action) {
    {
        MutexLock lock(mutex_);
        timers_.emplace(due, std::move(action));
    }
    // The thread may be asleep until a later timer or with none at all, so it must wake to look at
    // the new one.
    wake_.SignalAll();
}

// Takes the device off the bus and brings it back in its loader after restartDelay. Only Write
// schedules this, and only for a device with a module, so port.module is not null here.
void SimulatedBus::Restart(const std::string& portName) {
    MutexLock lock(mutex_);
    auto it = ports_.find(portName);
    if (it == ports_.end() || !it->second->present) {
        return;
    }
    Port& port = *it->second;
    LeaveLocked(port);
    const auto back = Clock::now() + port.module->plan().restartDelay;
    // Put into timers_ directly, because Schedule would lock the mutex already held here. The
    // action takes the lock itself, as the scheduler runs it unlocked.
    timers_.emplace(back, [this, portName] {
        MutexLock inner(mutex_);
        Port& p = *ports_.at(portName);
        // The port may have been plugged in again during the delay; it then stays as it is.
        if (!p.present) {
            p.module->EnterLoader();
            ArriveLocked(p);
        }
    });
    wake_.SignalAll();
}

// Requires mutex_ held and the port absent. The node number goes up with each arrival, so an old
// path cannot open the new stay.
void SimulatedBus::ArriveLocked(Port& port) {
    port.present = true;
    port.nodePath = "/dev/sim-hidraw" + std::to_string(nextNode_++);
    ++port.arrivals;
    EmitLocked({link::DeviceEvent::Kind::Arrival, port.nodePath, port.name});
}

void SimulatedBus::LeaveLocked(Port& port) {
    port.present = false;
    // Handles are marked before the removal is announced, so a handler that hears of it finds them
    // already gone.
    for (auto& weak : port.opened) {
        if (auto device = weak.lock()) {
            device->MarkGone();
        }
    }
    port.opened.clear();
    EmitLocked({link::DeviceEvent::Kind::Removal, port.nodePath, port.name});
}

void SimulatedBus::EmitLocked(link::DeviceEvent event) {
    if (subscribers_.Empty()) {
        return;  // like a device notification: nobody registered, nobody hears it
    }
    events_.push_back(std::move(event));
    wake_.SignalAll();
}

void SimulatedBus::SchedulerThread() {
    // Timers here model USB timing.
    platform::UseFineTimers();
    MutexLock lock(mutex_);
    while (!stopping_) {
        // Events go before timers, and one item is handled per turn, so what a timer action emits
        // is delivered before the next timer runs.
        if (!events_.empty()) {
            auto event = std::move(events_.front());
            events_.pop_front();
            delivering_ = true;
            // Released so that handlers can call the bus, and so that others can queue events and
            // timers meanwhile.
            lock.Unlock();
            subscribers_.Deliver(event);
            lock.Lock();
            delivering_ = false;
            if (events_.empty()) {
                delivered_.SignalAll();
            }
            continue;
        }
        if (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
            auto action = std::move(timers_.begin()->second);
            // Taken out before unlocking, because the action may add timers of its own, even one
            // that becomes the first.
            timers_.erase(timers_.begin());
            lock.Unlock();
            action();
            lock.Lock();
            continue;
        }
        if (timers_.empty()) {
            wake_.Wait();
        } else {
            const auto due = timers_.begin()->first;
            // An earlier timer, an event or the destructor ends this wait too; the loop then
            // checks everything again.
            wake_.WaitUntil(due);
        }
    }
}

}  // namespace verdanthos::sim
