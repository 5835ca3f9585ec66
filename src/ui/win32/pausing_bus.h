// A bus in front of another that can hold every report write for a while: the session
// thread stops mid-download and the window stands still, for a screenshot. A held write
// waits at most kHoldLimit, so a forgotten Resume never hangs the program.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "link/hid_bus.h"

namespace verdanthos::ui {

class PausingBus : public link::HidBus {
public:
    static constexpr std::chrono::seconds kHoldLimit{120};

    explicit PausingBus(link::HidBus& inner) : m_inner(inner) {}
    ~PausingBus() override { Resume(); }

    // Any thread.
    void Pause();
    void Resume();

    std::vector<link::HidInterfaceInfo> Enumerate() override { return m_inner.Enumerate(); }
    link::OpenResult Open(const std::string& path) override;
    link::Subscription Subscribe(EventHandler handler) override {
        return m_inner.Subscribe(std::move(handler));
    }
    link::ClaimResult ClaimUpdate(const std::string& identity) override {
        return m_inner.ClaimUpdate(identity);
    }

private:
    class Device;
    void WaitWhilePaused();

    link::HidBus& m_inner;
    Mutex m_mutex;
    CondVar m_changed{m_mutex};
    bool m_bPaused GUARDED_BY(m_mutex) = false;
};

}  // namespace verdanthos::ui
