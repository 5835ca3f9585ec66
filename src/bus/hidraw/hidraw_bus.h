// The hid bus on Linux: hidraw nodes found and watched with libudev.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "bus/hid_bus.h"
#include "bus/subscriber_list.h"

namespace verdanthos::link {

class HotplugSource;  // where hotplug events come from; hidraw_bus.cpp

// What a user can do about EACCES/EPERM on a hidraw node, run from a build tree (with the
// rule installed, UdevRuleHint() names it instead).
inline constexpr const char* kPermissionHint =
    "install packaging/70-verdanthos-update.rules (see README) so that the logged-in user may "
    "open it";

struct HidrawBusOptions;  // what tests change: hidraw_bus_options.h

class HidrawBus final : public HidBus {
public:
    HidrawBus();
    // Tests only: another enumeration, hotplug by polling, a claim directory, a thread starter.
    explicit HidrawBus(HidrawBusOptions options);
    // Stops the event thread. Must not run inside a handler.
    ~HidrawBus() override;

    HidrawBus(const HidrawBus&) = delete;
    HidrawBus& operator=(const HidrawBus&) = delete;

    // Sorted by path.
    std::vector<HidInterfaceInfo> Enumerate() override;
    OpenResult Open(const std::string& path) override;
    // The first subscription starts the event thread; it runs until the bus goes. Should it
    // not start, the subscription stands, hears nothing, and the next one tries again.
    Subscription Subscribe(EventHandler handler) override;
    // A lock file's flock: every process and user on the machine contends.
    ClaimResult ClaimUpdate(const std::string& identity) override;

private:
    void Run(HotplugSource& source);
    void Deliver(DeviceEvent event);
    std::vector<HidInterfaceInfo> Scan();

    std::unique_ptr<const HidrawBusOptions> options_;
    int wakeFd_;  // eventfd: tells the event thread to stop
    SubscriberList subscribers_;

    Mutex threadMutex_;
    std::thread thread_ GUARDED_BY(threadMutex_);

    Mutex cacheMutex_;
    // devnode -> identity: on removal the hid parent is already gone from sysfs.
    std::map<std::string, std::string> identities_ GUARDED_BY(cacheMutex_);
};

}  // namespace verdanthos::link
