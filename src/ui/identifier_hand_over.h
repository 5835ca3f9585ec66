// The identifier fields live on the window thread, but every scan runs on the session
// thread. A scan asks the window thread to validate the fields and waits for its answer;
// once the window is closing nobody will answer, so a scan takes the last answer instead.
#pragma once

#include <cstdint>
#include <functional>

#include "base/mutex.h"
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
    mutable Mutex mutex_;
    CondVar answered_{mutex_};
    link::Identifiers last_ GUARDED_BY(mutex_);
    std::uint64_t asked_ GUARDED_BY(mutex_) = 0;
    std::uint64_t answeredUpTo_ GUARDED_BY(mutex_) = 0;
    bool closing_ GUARDED_BY(mutex_) = false;
};

}  // namespace verdanthos::ui
