#include "cli/device_wait.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "link/device_connection.h"

namespace verdanthos::cli {

using namespace std::chrono_literals;

WaitResult WaitForDevice(link::HidBus& bus, std::uint16_t vid, std::uint16_t pid,
                         const std::string& pin, std::chrono::milliseconds timeout,
                         StopRequest& stop,
                         const std::function<void(std::chrono::milliseconds left)>& tick) {
    std::mutex mutex;
    std::condition_variable wake;
    bool arrived = false;  // guarded by mutex
    bool stopped = false;  // guarded by mutex
    auto present = [&] {
        for (const auto& info : bus.Enumerate()) {
            if (info.vendorId == vid && info.productId == pid &&
                (pin.empty() || link::NamesInterface(pin, info))) {
                return true;
            }
        }
        return false;
    };
    const link::Subscription subscription = bus.Subscribe([&](const link::DeviceEvent& event) {
        if (event.kind == link::DeviceEvent::Kind::Arrival) {
            std::lock_guard lock(mutex);
            arrived = true;
            wake.notify_all();
        }
    });
    stop.Listen([&] {
        std::lock_guard lock(mutex);
        stopped = true;
        wake.notify_all();
    });
    struct Unlisten {
        StopRequest& stop;
        ~Unlisten() { stop.Listen({}); }
    } unlisten{stop};

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool found = present();
    std::unique_lock lock(mutex);
    while (!found && !stopped && std::chrono::steady_clock::now() < deadline) {
        // A periodic look as well, for buses that miss an event.
        wake.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + 500ms),
                        [&] { return arrived || stopped; });
        arrived = false;
        lock.unlock();
        found = present();
        if (!found && tick) {
            tick(std::max(std::chrono::milliseconds(0),
                          std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())));
        }
        lock.lock();
    }
    if (found) {
        return WaitResult::Present;
    }
    return stopped ? WaitResult::Stopped : WaitResult::TimedOut;
}

}  // namespace verdanthos::cli
