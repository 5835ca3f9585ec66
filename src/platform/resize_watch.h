// A change of the terminal's size (SIGWINCH), turned into a call on a thread of the
// watch's own: the OS handler only wakes that thread. Windows tells a console's size only
// to a reader of its input, so there the watch does nothing (the bar fits the width it
// finds at its next drawing). One file per OS implements it.
#pragma once

#include <functional>

namespace verdanthos::platform {

class ResizeWatch {
public:
    // From here on, each change of size calls onResize on the watch's thread (changes that
    // come while it runs are told once more, after it).
    explicit ResizeWatch(std::function<void()> onResize);
    // Puts the handler that was there before back; no call after it returns.
    ~ResizeWatch();
    ResizeWatch(const ResizeWatch&) = delete;
    ResizeWatch& operator=(const ResizeWatch&) = delete;

    bool Active() const { return active_; }

private:
    bool active_ = false;
};

// Tells this process its terminal changed size, as the terminal does (tests).
void RaiseResize();

}  // namespace verdanthos::platform
