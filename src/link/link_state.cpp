#include "link/link_state.h"

namespace verdanthos::link {

std::uint64_t LinkState::BeginWrite() {
    std::lock_guard lock(mutex_);
    g_bWriteBusy = true;
    return ++currentWrite_;
}

void LinkState::EndWrite(std::uint64_t writeId) {
    {
        std::lock_guard lock(mutex_);
        if (writeId != currentWrite_) {
            return;
        }
        g_bWriteBusy = false;
    }
    changed_.notify_all();
}

void LinkState::ClearWriteBusy() {
    {
        std::lock_guard lock(mutex_);
        ++currentWrite_;  // a completion still on its way belongs to the old device
        g_bWriteBusy = false;
    }
    changed_.notify_all();
}

void LinkState::PublishReport(const Report& report, std::uint32_t count) {
    if (count == 0) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        g_rxReport = report;
        g_nReceived = count;
    }
    changed_.notify_all();
}

void LinkState::MarkLost() {
    {
        std::lock_guard lock(mutex_);
        lost_ = true;
    }
    changed_.notify_all();
}

void LinkState::ClearLost() {
    lost_ = false;
}

std::uint32_t LinkState::Received() const {
    std::lock_guard lock(mutex_);
    return g_nReceived;
}

void LinkState::ClearReceived() {
    std::lock_guard lock(mutex_);
    g_nReceived = 0;
}

Report LinkState::RxReport() const {
    std::lock_guard lock(mutex_);
    return g_rxReport;
}

bool LinkState::WaitForReply(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    auto answered = [this] { return !g_bWriteBusy && g_nReceived > 0; };
    // A lost device ends the wait once the write has settled: a reply read just before
    // the device left still counts.
    changed_.wait_until(lock, deadline, [&] { return answered() || (lost_ && !g_bWriteBusy); });
    return answered();
}

}  // namespace verdanthos::link
