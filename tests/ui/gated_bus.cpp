/*
 * Puts a wrapper around the device of every successful open, numbered by a running count, so that
 * cancelling its read reports that number here first. If the number is the chosen one, the
 * cancelling thread blocks inside that call until Release or the time limit, and only then does
 * the cancel go on.
 */
#include "gated_bus.h"

namespace verdanthos::ui::test {

class GatedBus::Device : public link::ForwardingDevice {
public:
    Device(std::shared_ptr<link::HidDevice> inner, GatedBus& bus, int openNumber)
        : ForwardingDevice(std::move(inner)), bus_(bus), openNumber_(openNumber) {}

    // The transport cancels the read first when it closes the device.
    void CancelRead() override {
        bus_.Closing(openNumber_);
        ForwardingDevice::CancelRead();
    }

private:
    GatedBus& bus_;
    const int openNumber_;
};

void GatedBus::HoldCloseOfOpen(int n) {
    std::lock_guard lock(mutex_);
    holdOpen_ = n;
}

bool GatedBus::Held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void GatedBus::Release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

link::OpenResult GatedBus::Open(const std::string& path) {
    link::OpenResult result = inner().Open(path);
    if (result.device) {
        int number = 0;
        {
            std::lock_guard lock(mutex_);
            number = ++opens_;
        }
        result.device = std::make_shared<Device>(std::move(result.device), *this, number);
    }
    return result;
}

void GatedBus::Closing(int openNumber) {
    std::unique_lock lock(mutex_);
    // held_ is never reset, so a bus holds once at most.
    if (openNumber != holdOpen_ || held_) {
        return;
    }
    held_ = true;
    changed_.notify_all();
    // Waiting gives up mutex_, so Held and Release can still take it.
    changed_.wait_for(lock, kHoldLimit, [&] { return released_; });
}

}  // namespace verdanthos::ui::test
