#include "screenshot/win32/pausing_bus.h"

namespace verdanthos::ui {

class PausingBus::Device : public link::ForwardingDevice {
public:
    Device(std::shared_ptr<link::HidDevice> inner, PausingBus& bus)
        : ForwardingDevice(std::move(inner)), m_bus(bus) {}

    link::IoResult Write(const Report& report) override {
        m_bus.WaitWhilePaused();
        return inner().Write(report);
    }

private:
    PausingBus& m_bus;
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
    const auto deadline = CondVar::Clock::now() + kHoldLimit;
    MutexLock lock(m_mutex);
    while (m_bPaused && CondVar::Clock::now() < deadline) {
        m_changed.WaitUntil(deadline);
    }
}

link::OpenResult PausingBus::Open(const std::string& path) {
    return OpenWrapped<Device>(path, *this);
}

}  // namespace verdanthos::ui
