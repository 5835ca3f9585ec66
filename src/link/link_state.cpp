#include "link/link_state.h"

#include <algorithm>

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
        ++reports_;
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

std::uint64_t LinkState::ReportCount() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

bool LinkState::WaitForQuiet(std::chrono::milliseconds quiet, Clock::time_point giveUp) {
    std::unique_lock lock(mutex_);
    auto windowEnd = Clock::now() + quiet;
    bool fellQuiet = false;
    while (true) {
        const std::uint64_t seen = reports_;
        const auto until = std::min(windowEnd, giveUp);
        changed_.wait_until(lock, until, [&] { return lost_ || reports_ != seen; });
        if (lost_) {
            fellQuiet = true;  // a device that has gone sends nothing more
            break;
        }
        if (reports_ == seen) {
            fellQuiet = until == windowEnd;  // else giveUp came first
            break;
        }
        if (Clock::now() >= giveUp) {
            break;
        }
        windowEnd = Clock::now() + quiet;  // something came: the window starts again
    }
    g_nReceived = 0;
    return fellQuiet;
}

void LinkState::ResetStep() {
    step_ = {ReportCount(), true};
}

}  // namespace verdanthos::link
