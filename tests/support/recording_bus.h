// A HID bus that passes everything through to another and keeps every report written to
// the devices opened through it: what the module received, in order.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/hid_bus.h"

namespace verdanthos::test {

class RecordingBus : public link::HidBus {
public:
    explicit RecordingBus(link::HidBus& inner) : inner_(inner) {}

    std::vector<link::HidInterfaceInfo> Enumerate() override { return inner_.Enumerate(); }
    link::Subscription Subscribe(EventHandler handler) override {
        return inner_.Subscribe(std::move(handler));
    }
    link::ClaimResult ClaimUpdate(const std::string& identity) override {
        return inner_.ClaimUpdate(identity);
    }
    link::OpenResult Open(const std::string& path) override {
        link::OpenResult result = inner_.Open(path);
        if (result.device) {
            result.device = std::make_shared<Device>(*this, std::move(result.device));
        }
        return result;
    }

    std::vector<Report> Written() const {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    class Device : public link::HidDevice {
    public:
        Device(RecordingBus& bus, std::shared_ptr<link::HidDevice> inner)
            : bus_(bus), inner_(std::move(inner)) {}
        link::IoResult Write(const Report& report) override {
            {
                std::lock_guard lock(bus_.mutex_);
                bus_.written_.push_back(report);
            }
            return inner_->Write(report);
        }
        bool WriteCompletesAtOnce() const override { return inner_->WriteCompletesAtOnce(); }
        link::IoResult Read(Report& report) override { return inner_->Read(report); }
        void CancelRead() override { inner_->CancelRead(); }

    private:
        RecordingBus& bus_;
        std::shared_ptr<link::HidDevice> inner_;
    };

    link::HidBus& inner_;
    mutable std::mutex mutex_;
    std::vector<Report> written_;  // guarded by mutex_
};

}  // namespace verdanthos::test
