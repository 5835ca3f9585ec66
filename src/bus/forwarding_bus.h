// A bus, and a device, in front of another that pass every call through unchanged. A bus
// that changes one thing (traces the traffic, holds writes, watches an answer) derives
// from these and overrides only that: a call added to HidBus or HidDevice later is passed
// on by all of them at once, where a hand-written pass-through would silently drop it
// (a write's cancel or the update claim, say).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bus/hid_bus.h"

namespace verdanthos::link {

class ForwardingDevice : public HidDevice {
public:
    explicit ForwardingDevice(std::shared_ptr<HidDevice> inner) : inner_(std::move(inner)) {}

    IoResult Write(const Report& report) override { return inner_->Write(report); }
    bool WriteCompletesAtOnce() const override { return inner_->WriteCompletesAtOnce(); }
    IoResult Read(Report& report) override { return inner_->Read(report); }
    void CancelRead() override { inner_->CancelRead(); }
    void CancelWrite() override { inner_->CancelWrite(); }

protected:
    HidDevice& inner() const { return *inner_; }

private:
    const std::shared_ptr<HidDevice> inner_;
};

class ForwardingBus : public HidBus {
public:
    // The inner bus must outlive this one.
    explicit ForwardingBus(HidBus& inner) : inner_(inner) {}

    std::vector<HidInterfaceInfo> Enumerate() override { return inner_.Enumerate(); }
    OpenResult Open(const std::string& path) override { return inner_.Open(path); }
    OpenCheck CheckOpen(const std::string& path) override { return inner_.CheckOpen(path); }
    Subscription Subscribe(EventHandler handler) override {
        return inner_.Subscribe(std::move(handler));
    }
    ClaimResult ClaimUpdate(const std::string& identity) override {
        return inner_.ClaimUpdate(identity);
    }

protected:
    HidBus& inner() const { return inner_; }

    // Opens through the inner bus and puts a Wrapper (made from the inner device and args)
    // in front of the device it gave.
    template <typename Wrapper, typename... Args>
    OpenResult OpenWrapped(const std::string& path, Args&&... args) {
        OpenResult result = inner_.Open(path);
        if (result.device) {
            result.device =
                std::make_shared<Wrapper>(std::move(result.device), std::forward<Args>(args)...);
        }
        return result;
    }

private:
    HidBus& inner_;
};

}  // namespace verdanthos::link
