#include "gated_bus.h"

namespace verdanthos::ui::test {

class GatedBus::Device : public link::HidDevice {
public:
    Device(GatedBus& bus, std::shared_ptr<link::HidDevice> inner, int openNumber)
        : bus_(bus), inner_(std::move(inner)), openNumber_(openNumber) {}

    link::IoResult Write(const Report& report) override { return inner_->Write(report); }
    bool WriteCompletesAtOnce() const override { return inner_->WriteCompletesAtOnce(); }
    link::IoResult Read(Report& report) override { return inner_->Read(report); }
    // The transport cancels the read first when it closes the device.
    void CancelRead() override {
        bus_.Closing(openNumber_);
        inner_->CancelRead();
    }

private:
    GatedBus& bus_;
    std::shared_ptr<link::HidDevice> inner_;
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
    link::OpenResult result = inner_.Open(path);
    if (result.device) {
        int number = 0;
        {
            std::lock_guard lock(mutex_);
            number = ++opens_;
        }
        result.device = std::make_shared<Device>(*this, std::move(result.device), number);
    }
    return result;
}

void GatedBus::Closing(int openNumber) {
    std::unique_lock lock(mutex_);
    if (openNumber != holdOpen_ || held_) {
        return;
    }
    held_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, kHoldLimit, [&] { return released_; });
}

}  // namespace verdanthos::ui::test
