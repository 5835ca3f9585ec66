// The hid bus on Linux: hidraw nodes found and watched with libudev.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/hid_bus.h"

namespace verdanthos::link {

class HotplugSource;  // where hotplug events come from; hidraw_bus.cpp

// What a user can do about EACCES/EPERM on a hidraw node.
inline constexpr const char* kPermissionHint =
    "install packaging/70-verdanthos-update.rules (see README) so that the logged-in user may "
    "open it";

struct HidrawBusOptions {
    enum class Hotplug {
        Auto,     // udev netlink if a udev daemon runs, else kernel netlink, else polling
        Polling,  // rescan every pollInterval and report the differences
    };
    Hotplug hotplug = Hotplug::Auto;
    std::chrono::milliseconds pollInterval{200};
    // Replaces the libudev scan, for Enumerate and polling alike (tests drive hotplug so).
    std::function<std::vector<HidInterfaceInfo>()> enumerate;
};

class HidrawBus final : public HidBus {
public:
    HidrawBus();
    explicit HidrawBus(HidrawBusOptions options);
    // Stops the event thread. Must not run inside the event handler.
    ~HidrawBus() override;

    HidrawBus(const HidrawBus&) = delete;
    HidrawBus& operator=(const HidrawBus&) = delete;

    // Sorted by path.
    std::vector<HidInterfaceInfo> Enumerate() override;
    OpenResult Open(const std::string& path) override;
    // Starts the event thread with the first non-empty handler; an empty one stops it and
    // joins it. Called from inside the handler it neither waits nor joins: the new handler
    // (or the stop) takes effect once the current delivery returns.
    void SetEventHandler(EventHandler handler) override;

private:
    void Start();
    void Stop();
    void Run(std::unique_ptr<HotplugSource> source);
    void Deliver(DeviceEvent event);
    std::vector<HidInterfaceInfo> Scan();

    HidrawBusOptions options_;
    int wakeFd_;  // eventfd: wakes the event thread to look at stopRequested_

    std::mutex controlMutex_;   // serialises SetEventHandler from outside the handler
    std::mutex deliveryMutex_;  // held across one handler call, so replacing waits for it
    std::mutex stateMutex_;     // guards the three below
    EventHandler handler_;
    bool stopRequested_ = false;
    bool running_ = false;  // the thread is in its loop; cleared by it as it leaves
    std::thread thread_;    // only touched under controlMutex_

    std::mutex cacheMutex_;
    // devnode -> identity: on removal the hid parent is already gone from sysfs.
    std::map<std::string, std::string> identities_;
};

}  // namespace verdanthos::link
