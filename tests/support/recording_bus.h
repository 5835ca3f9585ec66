// A HID bus that passes everything through to another and keeps every report written to
// the devices opened through it: what the module received, in order.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bus/forwarding_bus.h"

namespace verdanthos::test {

class RecordingBus : public link::ForwardingBus {
public:
    using ForwardingBus::ForwardingBus;

    link::OpenResult Open(const std::string& path) override {
        return OpenWrapped<Device>(path, *this);
    }

    std::vector<Report> Written() const {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    class Device : public link::ForwardingDevice {
    public:
        Device(std::shared_ptr<link::HidDevice> inner, RecordingBus& bus)
            : ForwardingDevice(std::move(inner)), bus_(bus) {}
        link::IoResult Write(const Report& report) override {
            {
                std::lock_guard lock(bus_.mutex_);
                bus_.written_.push_back(report);
            }
            return inner().Write(report);
        }

    private:
        RecordingBus& bus_;
    };

    mutable std::mutex mutex_;
    std::vector<Report> written_;  // guarded by mutex_
};

}  // namespace verdanthos::test
