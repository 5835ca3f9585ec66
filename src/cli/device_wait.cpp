#include "cli/device_wait.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace verdanthos::cli {

using namespace std::chrono_literals;

bool WaitForDevice(link::HidBus& bus, std::uint16_t vid, std::uint16_t pid,
                   std::chrono::milliseconds timeout) {
    std::mutex mutex;
    std::condition_variable arrived;
    auto present = [&] {
        for (const auto& info : bus.Enumerate()) {
            if (info.vendorId == vid && info.productId == pid) {
                return true;
            }
        }
        return false;
    };
    bool any = false;
    const link::Subscription subscription = bus.Subscribe([&](const link::DeviceEvent& event) {
        if (event.kind == link::DeviceEvent::Kind::Arrival) {
            std::lock_guard lock(mutex);
            any = true;
            arrived.notify_all();
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool found = present();
    std::unique_lock lock(mutex);
    while (!found && std::chrono::steady_clock::now() < deadline) {
        // A periodic look as well, for buses that miss an event.
        arrived.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + 500ms),
                           [&] { return any; });
        any = false;
        lock.unlock();
        found = present();
        lock.lock();
    }
    return found;
}

}  // namespace verdanthos::cli
