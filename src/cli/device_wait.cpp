/*
 * Blocks the caller until a matching device is on the bus, the stop is raised or the timeout runs
 * out. The bus and stop callbacks only set a flag in a shared Wake and signal it; the waiting
 * thread does the looking itself. An arrival event is just a reason to look again, so Present
 * rests on what Enumerate returns, not on the event.
 */
#include "cli/device_wait.h"

#include <algorithm>

#include "base/mutex.h"
#include "link/device_connection.h"

namespace verdanthos::cli {

using namespace std::chrono_literals;

namespace {

// What the bus and the stop tell the waiting thread.
struct Wake {
    Mutex mutex;
    CondVar changed{mutex};
    bool arrived GUARDED_BY(mutex) = false;
    bool stopped GUARDED_BY(mutex) = false;
};

}  // namespace

WaitResult WaitForDevice(link::HidBus& bus, std::uint16_t vid, std::uint16_t pid,
                         const std::string& pin, std::chrono::milliseconds timeout,
                         StopRequest& stop,
                         const std::function<void(std::chrono::milliseconds left)>& tick) {
    Wake wake;
    auto present = [&] {
        for (const auto& info : bus.Enumerate()) {
            if (info.vendorId == vid && info.productId == pid &&
                (pin.empty() || link::NamesInterface(pin, info))) {
                return true;
            }
        }
        return false;
    };
    // Subscribed before the first look, so that a device plugged in between the two still sets
    // arrived.
    const link::Subscription subscription = bus.Subscribe([&](const link::DeviceEvent& event) {
        if (event.kind == link::DeviceEvent::Kind::Arrival) {
            MutexLock lock(wake.mutex);
            wake.arrived = true;
            wake.changed.SignalAll();
        }
    });
    stop.Listen([&] {
        MutexLock lock(wake.mutex);
        wake.stopped = true;
        wake.changed.SignalAll();
    });
    // Clears the stop listener on return, since it captures wake by reference. Locals go in
    // reverse order: the lock below is released first, wake is destroyed last.
    struct Unlisten {
        StopRequest& stop;
        ~Unlisten() { stop.Listen({}); }
    } unlisten{stop};

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looks once even with a timeout of zero, which then skips the loop.
    bool found = present();
    MutexLock lock(wake.mutex);
    while (!found && !wake.stopped && std::chrono::steady_clock::now() < deadline) {
        // A periodic look as well, for buses that miss an event.
        const auto until = std::min(deadline, std::chrono::steady_clock::now() + 500ms);
        while (!wake.arrived && !wake.stopped && std::chrono::steady_clock::now() < until) {
            wake.changed.WaitUntil(until);
        }
        // Cleared before unlocking: an arrival during the look below sets it again, and the next
        // pass then looks without waiting.
        wake.arrived = false;
        lock.Unlock();
        found = present();
        if (!found && tick) {
            tick(std::max(std::chrono::milliseconds(0),
                          std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())));
        }
        lock.Lock();
    }
    // A device found by the last look wins over a stop or a deadline that came meanwhile.
    if (found) {
        return WaitResult::Present;
    }
    return wake.stopped ? WaitResult::Stopped : WaitResult::TimedOut;
}

// Adding 999 makes the integer division round up: 1001 ms gives 2000 / 1000 = 2, while 0 ms gives
// 999 / 1000 = 0.
std::string CountdownText(std::chrono::milliseconds left) {
    return std::to_string((left.count() + 999) / 1000) + " s left";
}

}  // namespace verdanthos::cli
