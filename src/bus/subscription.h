// A move-only token: while it lives, its subscriber hears the bus; destroying it (or
// Reset) unsubscribes.
#pragma once

#include <functional>
#include <utility>

namespace verdanthos::link {

// Holds the cancel callback and runs it at most once. The destructor and move assignment both go
// through Reset, and a move leaves its source empty.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { Reset(); }

    // A plain move may leave a std::function in an unspecified state; exchange surely empties the
    // source, so two tokens cannot cancel the same subscription.
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            Reset();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void Reset() {
        // Emptied before the call, so a Reset made from within cancel finds nothing to do.
        if (auto cancel = std::exchange(cancel_, {})) {
            cancel();
        }
    }
    explicit operator bool() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

}  // namespace verdanthos::link
