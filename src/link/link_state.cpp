#include "link/link_state.h"

#include <algorithm>
#include <thread>

namespace verdanthos::link {

std::uint64_t LinkState::BeginWrite() {
    MutexLock lock(mutex_);
    g_bWriteBusy = true;
    return ++currentWrite_;
}

void LinkState::EndWrite(std::uint64_t writeId) {
    {
        MutexLock lock(mutex_);
        if (writeId != currentWrite_) {
            return;
        }
        g_bWriteBusy = false;
        Changed();
    }
    changed_.SignalAll();
}

void LinkState::ClearWriteBusy() {
    {
        MutexLock lock(mutex_);
        ++currentWrite_;  // a completion still on its way belongs to the old device
        g_bWriteBusy = false;
        Changed();
    }
    changed_.SignalAll();
}

void LinkState::PublishReport(const Report& report, std::uint32_t count) {
    if (count == 0) {
        return;
    }
    {
        MutexLock lock(mutex_);
        g_rxReport = report;
        g_nReceived = count;
        ++reports_;
        Changed();
    }
    changed_.SignalAll();
}

void LinkState::MarkLost() {
    {
        MutexLock lock(mutex_);
        lost_ = true;
        Changed();
    }
    changed_.SignalAll();
}

void LinkState::ClearLost() {
    lost_ = false;
}

std::uint32_t LinkState::Received() const {
    MutexLock lock(mutex_);
    return g_nReceived;
}

void LinkState::ClearReceived() {
    MutexLock lock(mutex_);
    g_nReceived = 0;
}

Report LinkState::RxReport() const {
    MutexLock lock(mutex_);
    return g_rxReport;
}

void LinkState::SleepUntilSettled(Clock::time_point until) {
    while (!Settled() && Clock::now() < until) {
        changed_.WaitUntil(until);
    }
}

bool LinkState::WaitForReply(Clock::time_point deadline) {
    const auto start = Clock::now();
    MutexLock lock(mutex_);
    // A lost device ends the wait once the write has settled: a reply read just before
    // the device left still counts.
    if (lastReply_ > Clock::duration::zero()) {
        const auto due = start + lastReply_;
        SleepUntilSettled(std::min(due - kWatchBefore, deadline));
        const auto watchEnd = std::min(due + kWatchAfter, deadline);
        while (!Settled() && Clock::now() < watchEnd) {
            const std::uint64_t seen = changes_.load(std::memory_order_acquire);
            lock.Unlock();
            while (changes_.load(std::memory_order_acquire) == seen && Clock::now() < watchEnd) {
                std::this_thread::yield();
            }
            lock.Lock();
        }
    }
    SleepUntilSettled(deadline);
    if (Answered()) {
        lastReply_ = Clock::now() - start;
    }
    return Answered();
}

std::uint64_t LinkState::ReportCount() const {
    MutexLock lock(mutex_);
    return reports_;
}

bool LinkState::WaitForQuiet(std::chrono::milliseconds quiet, Clock::time_point giveUp) {
    MutexLock lock(mutex_);
    auto windowEnd = Clock::now() + quiet;
    bool fellQuiet = false;
    while (true) {
        const std::uint64_t seen = reports_;
        const auto until = std::min(windowEnd, giveUp);
        while (!lost_ && reports_ == seen && Clock::now() < until) {
            changed_.WaitUntil(until);
        }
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
    step_ = ExchangeStep(ReportCount());
}

}  // namespace verdanthos::link
