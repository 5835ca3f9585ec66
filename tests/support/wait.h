// Bounded waiting for a condition that another thread makes true.
#pragma once

#include <chrono>
#include <thread>

namespace verdanthos::test {

// Polls the predicate until it holds or the timeout passes; gives its last value.
template <typename Pred>
bool Eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return pred();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // poll interval
    }
    return true;
}

}  // namespace verdanthos::test
