// The subscribers of one bus and the delivery of its events to them, shared by every
// backend so that each keeps the contract written in hid_bus.h the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "bus/hid_bus.h"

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
    mutable Mutex mutex_;
    CondVar delivered_{mutex_};
    std::vector<Entry> entries_ GUARDED_BY(mutex_);
    std::uint64_t nextId_ GUARDED_BY(mutex_) = 1;
    std::uint64_t delivering_ GUARDED_BY(mutex_) = 0;  // the subscriber being called
    std::thread::id deliveryThread_ GUARDED_BY(mutex_);
};

}  // namespace verdanthos::link
