// A bus in front of another that can hold every report write for a while: the session
// thread stops mid-download and the window stands still, for a screenshot. A held write
// waits at most kHoldLimit, so a forgotten Resume never hangs the program.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "bus/forwarding_bus.h"

namespace verdanthos::ui {

class PausingBus : public link::ForwardingBus {
public:
    static constexpr std::chrono::seconds kHoldLimit{120};

    explicit PausingBus(link::HidBus& inner) : ForwardingBus(inner) {}
    ~PausingBus() override { Resume(); }

    // Any thread.
    void Pause();
    void Resume();

    link::OpenResult Open(const std::string& path) override;

private:
    class Device;
    void WaitWhilePaused();

    Mutex m_mutex;
    CondVar m_changed{m_mutex};
    bool m_bPaused GUARDED_BY(m_mutex) = false;
};

}  // namespace verdanthos::ui
