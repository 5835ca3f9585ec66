// The identifier fields live on the window thread, but every scan runs on the session
// thread. A scan asks the window thread to validate the fields and waits for its answer;
// once the window is closing nobody will answer, so a scan takes the last answer instead.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "link/identifier_source.h"

namespace verdanthos::ui {

class IdentifierHandOver {
public:
    // Asking thread: calls post, which must have the answering thread call Answer and
    // must not wait for it, then waits for that answer. While closing, gives the last
    // answer at once.
    link::Identifiers Ask(const std::function<void()>& post);
    // Answering thread: publishes the values and answers every ask made so far.
    void Answer(const link::Identifiers& ids);
    // Releases every waiting ask; later asks no longer wait.
    void BeginClosing();
    bool Closing() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    link::Identifiers last_;          // guarded by mutex_
    std::uint64_t asked_ = 0;         // guarded by mutex_
    std::uint64_t answeredUpTo_ = 0;  // guarded by mutex_
    bool closing_ = false;            // guarded by mutex_
};

}  // namespace verdanthos::ui
