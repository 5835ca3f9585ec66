/*
 * Keeps handlers in the order they were added and calls them with the mutex released, so that a
 * handler may itself add or remove subscribers. Deliver marks the running call in delivering_.
 * Remove, called from another thread, waits on that mark, so once it returns the removed handler
 * is no longer running.
 */
#include "bus/subscriber_list.h"

#include <algorithm>

namespace verdanthos::link {

Subscription SubscriberList::Add(HidBus::EventHandler handler) {
    MutexLock lock(mutex_);
    const std::uint64_t id = nextId_++;
    entries_.push_back({id, std::make_shared<const HidBus::EventHandler>(std::move(handler))});
    return Subscription([this, id] { Remove(id); });
}

void SubscriberList::Remove(std::uint64_t id) {
    MutexLock lock(mutex_);
    std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
    // From inside a delivery the caller is the delivering thread: waiting would never end.
    if (deliveryThread_ != std::this_thread::get_id()) {
        while (delivering_ == id) {
            delivered_.Wait();
        }
    }
}

void SubscriberList::Deliver(const DeviceEvent& event) {
    MutexLock lock(mutex_);
    // Ids are copied because entries_ may change while the mutex is released; a subscriber added
    // during this delivery does not hear its event.
    std::vector<std::uint64_t> ids;
    ids.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        ids.push_back(entry.id);
    }
    deliveryThread_ = std::this_thread::get_id();
    for (const std::uint64_t id : ids) {
        // A subscriber removed by an earlier handler of this event hears nothing more.
        const auto it = std::find_if(entries_.begin(), entries_.end(),
                                     [id](const Entry& entry) { return entry.id == id; });
        if (it == entries_.end()) {
            continue;
        }
        // A shared copy keeps the handler alive while it runs, even if it removes its own entry.
        const auto handler = it->handler;
        delivering_ = id;
        lock.Unlock();
        (*handler)(event);
        lock.Lock();
        // 0 means no call is running; ids start at 1, so no subscriber has it.
        delivering_ = 0;
        delivered_.SignalAll();
    }
    deliveryThread_ = {};
}

bool SubscriberList::Empty() const {
    MutexLock lock(mutex_);
    return entries_.empty();
}

}  // namespace verdanthos::link
