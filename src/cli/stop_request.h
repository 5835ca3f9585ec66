// The user's request to stop (Ctrl-C or a signal), handed to whatever the command line is
// waiting on at the moment.
#pragma once

#include <functional>

#include "base/mutex.h"

namespace verdanthos::cli {

class StopRequest {
public:
    // From any thread.
    void Raise() {
        MutexLock lock(mutex_);
        raised_ = true;
        if (listener_) {
            listener_();
        }
    }
    bool Raised() const {
        MutexLock lock(mutex_);
        return raised_;
    }
    // The listener runs at the raise, or at once when it came already; {} removes it. It
    // runs under this object's lock, so whatever it touches outlives the next Listen call,
    // and it must not call back here.
    void Listen(std::function<void()> listener) {
        MutexLock lock(mutex_);
        listener_ = std::move(listener);
        if (raised_ && listener_) {
            listener_();
        }
    }

private:
    mutable Mutex mutex_;
    bool raised_ GUARDED_BY(mutex_) = false;
    std::function<void()> listener_ GUARDED_BY(mutex_);
};

}  // namespace verdanthos::cli
