#include "ui/win32/pausing_bus.h"

namespace verdanthos::ui {

class PausingBus::Device : public link::HidDevice {
public:
    Device(PausingBus& bus, std::shared_ptr<link::HidDevice> inner)
        : m_bus(bus), m_inner(std::move(inner)) {}

    link::IoResult Write(const Report& report) override {
        m_bus.WaitWhilePaused();
        return m_inner->Write(report);
    }
    bool WriteCompletesAtOnce() const override { return m_inner->WriteCompletesAtOnce(); }
    link::IoResult Read(Report& report) override { return m_inner->Read(report); }
    void CancelRead() override { m_inner->CancelRead(); }
    void CancelWrite() override { m_inner->CancelWrite(); }

private:
    PausingBus& m_bus;
    std::shared_ptr<link::HidDevice> m_inner;
};

void PausingBus::Pause() {
    MutexLock lock(m_mutex);
    m_bPaused = true;
}

void PausingBus::Resume() {
    {
        MutexLock lock(m_mutex);
        m_bPaused = false;
    }
    m_changed.SignalAll();
}

void PausingBus::WaitWhilePaused() {
    // Fixed once, before the lock, so that neither a spurious wake-up nor a second Pause lengthens
    // the wait of a write already held.
    const auto deadline = CondVar::Clock::now() + kHoldLimit;
    MutexLock lock(m_mutex);
    while (m_bPaused && CondVar::Clock::now() < deadline) {
        m_changed.WaitUntil(deadline);
    }
}

link::OpenResult PausingBus::Open(const std::string& path) {
    link::OpenResult result = m_inner.Open(path);
    if (result.device) {
        result.device = std::make_shared<Device>(*this, std::move(result.device));
    }
    return result;
}

}  // namespace verdanthos::ui
