// Runs something that might block forever (opening a FIFO, reading a device) on its own
// thread, so that a test can fail instead of hanging.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace verdanthos::test {

// Gives fn's result, or nothing when it has not returned by the deadline. Then `unblock`
// runs (to let the stuck call return) and the thread gets one more deadline to end; fn
// must own everything it touches, since a thread stuck for good is left behind.
template <typename Fn>
auto RunBounded(Fn fn, std::chrono::milliseconds timeout, const std::function<void()>& unblock = {})
    -> std::optional<decltype(fn())> {
    using Result = decltype(fn());
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    std::thread worker([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); });
    // A thread that returned in time is joined: one still ending while the process exits
    // crashes it under wine after every test has passed.
    if (future.wait_for(timeout) == std::future_status::ready) {
        worker.join();
        return future.get();
    }
    if (unblock) {
        unblock();
        if (future.wait_for(timeout) == std::future_status::ready) {
            worker.join();
            return std::nullopt;
        }
    }
    worker.detach();
    return std::nullopt;
}

}  // namespace verdanthos::test
