#include "ui/identifier_hand_over.h"

namespace verdanthos::ui {

link::Identifiers IdentifierHandOver::Ask(const std::function<void()>& post) {
    std::unique_lock lock(mutex_);
    if (!closing_) {
        const std::uint64_t ticket = ++asked_;
        // Posted without the lock, so the answering thread never waits on a poster.
        lock.unlock();
        post();
        lock.lock();
        answered_.wait(lock, [&] { return answeredUpTo_ >= ticket || closing_; });
    }
    return last_;
}

void IdentifierHandOver::Answer(const link::Identifiers& ids) {
    {
        std::lock_guard lock(mutex_);
        last_ = ids;
        answeredUpTo_ = asked_;
    }
    answered_.notify_all();
}

void IdentifierHandOver::BeginClosing() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    answered_.notify_all();
}

bool IdentifierHandOver::Closing() const {
    std::lock_guard lock(mutex_);
    return closing_;
}

}  // namespace verdanthos::ui
