// The subscribers of one bus and the delivery of its events to them, shared by every
// backend so that each keeps the contract written in hid_bus.h the same way.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/hid_bus.h"

namespace verdanthos::link {

class SubscriberList {
public:
    // The token refers to this list, which must outlive it.
    Subscription Add(HidBus::EventHandler handler);
    // Calls every current subscriber with the event, in the order they subscribed.
    // One thread delivers at a time (the bus's event thread).
    void Deliver(const DeviceEvent& event);
    bool Empty() const;

private:
    void Remove(std::uint64_t id);

    struct Entry {
        std::uint64_t id;
        std::shared_ptr<const HidBus::EventHandler> handler;
    };
    mutable std::mutex mutex_;
    std::condition_variable delivered_;
    std::vector<Entry> entries_;      // guarded by mutex_
    std::uint64_t nextId_ = 1;        // guarded by mutex_
    std::uint64_t delivering_ = 0;    // guarded by mutex_: the subscriber being called
    std::thread::id deliveryThread_;  // guarded by mutex_
};

}  // namespace verdanthos::link
