/*
 * Pairs asks with answers by counting: Ask takes a ticket and waits until an answer covers it or
 * closing begins.
 */
#include "ui/identifier_hand_over.h"

namespace verdanthos::ui {

link::Identifiers IdentifierHandOver::Ask(const std::function<void()>& post) {
    MutexLock lock(mutex_);
    if (!closing_) {
        const std::uint64_t ticket = ++asked_;
        // Posted without the lock, so the answering thread never waits on a poster.
        lock.Unlock();
        post();
        lock.Lock();
        // The answer may come before the lock is retaken; testing the counter first means a signal
        // sent by then is not missed.
        while (answeredUpTo_ < ticket && !closing_) {
            answered_.Wait();
        }
    }
    return last_;
}

void IdentifierHandOver::Answer(const link::Identifiers& ids) {
    {
        MutexLock lock(mutex_);
        last_ = ids;
        answeredUpTo_ = asked_;
    }
    answered_.SignalAll();
}

void IdentifierHandOver::BeginClosing() {
    {
        MutexLock lock(mutex_);
        closing_ = true;
    }
    answered_.SignalAll();
}

bool IdentifierHandOver::Closing() const {
    MutexLock lock(mutex_);
    return closing_;
}

}  // namespace verdanthos::ui
