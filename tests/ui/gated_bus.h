// A bus in front of a simulated bus that can stop the session thread where it closes a
// chosen device, until the test lets it go. Closing the loader's device is the last
// thing an update does before it ends, after its last line: held there, the update is
// still running with everything it will say already said.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "bus/forwarding_bus.h"

namespace verdanthos::ui::test {

class GatedBus : public link::ForwardingBus {
public:
    // How long a held close waits for Release at most, so that a failed test still ends.
    static constexpr std::chrono::seconds kHoldLimit{30};

    explicit GatedBus(link::HidBus& inner) : ForwardingBus(inner) {}
    ~GatedBus() override { Release(); }

    // The first close of the device from the nth successful open (1-based) holds.
    void HoldCloseOfOpen(int n);
    bool Held() const;
    void Release();

    link::OpenResult Open(const std::string& path) override;

private:
    class Device;
    void Closing(int openNumber);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int opens_ = 0;          // guarded by mutex_
    int holdOpen_ = 0;       // guarded by mutex_; 0: none
    bool held_ = false;      // guarded by mutex_
    bool released_ = false;  // guarded by mutex_
};

}  // namespace verdanthos::ui::test
