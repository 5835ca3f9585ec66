// How tests set up a HidrawBus: another enumeration, hotplug by polling, a directory of their
// own for the claims' lock files, a thread starter that fails. The product uses HidrawBus().
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/thread_starter.h"
#include "bus/hid_bus.h"

namespace verdanthos::link {

struct HidrawBusOptions {
    enum class Hotplug {
        Auto,     // udev netlink if a udev daemon runs, else kernel netlink, else polling
        Polling,  // rescan every pollInterval and report the differences
    };
    Hotplug hotplug = Hotplug::Auto;
    std::chrono::milliseconds pollInterval{200};
    // Replaces the libudev scan, for Enumerate and polling alike (tests drive hotplug so).
    std::function<std::vector<HidInterfaceInfo>()> enumerate;
    // Where the update claims' lock files live; empty: DefaultClaimDirectory().
    std::string claimDirectory;
    // Starts the event thread. When it cannot, the bus goes on without events, as a
    // registration for device notifications that failed unseen.
    ThreadStarter startThread = StartThread;
};

}  // namespace verdanthos::link
