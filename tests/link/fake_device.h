// A HID device whose writes and input reports the test controls.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "bus/hid_bus.h"

namespace verdanthos::test {

// One mutex and one condition variable guard all state: every change notifies, and Write, Read and
// WaitFor sleep on the same variable, each with its own predicate. The transport's threads block
// in Write and Read while the test moves them on with Deliver, Release and Unplug.
class FakeDevice : public link::HidDevice {
public:
    // The report is recorded before the wait, so a test can see a write that is still held.
    // Cancellation is checked ahead of writeResult and is not reset, so after CancelWrite later
    // writes are still recorded but give Cancelled.
    link::IoResult Write(const Report& report) override {
        std::unique_lock lock(mutex_);
        written.push_back(report);
        ++writes;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !holdWrites || writeCancelled; });
        if (writeCancelled) {
            return link::IoResult::Of(link::IoStatus::Cancelled);
        }
        return writeResult;
    }
    // A set readResult wins over everything, even a cancel. Otherwise cancel comes first, then
    // queued reports, then Gone: a report delivered before Unplug is still read.
    link::IoResult Read(Report& report) override {
        std::unique_lock lock(mutex_);
        ++readsStarted;
        changed_.notify_all();
        if (readResult) {
            return *readResult;
        }
        changed_.wait(lock, [&] { return cancelled || gone || !inbox.empty(); });
        if (cancelled) {
            return link::IoResult::Of(link::IoStatus::Cancelled);
        }
        if (!inbox.empty()) {
            report = inbox.front();
            inbox.pop_front();
            return link::IoResult::Of(link::IoStatus::Ok, 65);
        }
        return link::IoResult::Of(link::IoStatus::Gone);
    }
    bool WriteCompletesAtOnce() const override { return completesAtOnce; }
    void CancelRead() override {
        std::lock_guard lock(mutex_);
        cancelled = true;
        changed_.notify_all();
    }
    void CancelWrite() override {
        std::lock_guard lock(mutex_);
        writeCancelled = true;
        changed_.notify_all();
    }

    // Test side.
    void Deliver(const Report& report) {
        std::lock_guard lock(mutex_);
        inbox.push_back(report);
        changed_.notify_all();
    }
    void Release() {
        std::lock_guard lock(mutex_);
        holdWrites = false;
        changed_.notify_all();
    }
    void Unplug() {
        std::lock_guard lock(mutex_);
        gone = true;
        changed_.notify_all();
    }
    // Waits, bounded, until the predicate on this device holds.
    template <typename Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return pred(*this); });
    }
    int Writes() {
        std::lock_guard lock(mutex_);
        return writes;
    }

    // The fields are public so that tests can set them before the device is attached; once other
    // threads use it, changes go through the methods that lock and notify.
    bool holdWrites = false;       // writes stay in flight until Release
    bool completesAtOnce = false;  // written on the caller's thread
    link::IoResult writeResult = link::IoResult::Of(link::IoStatus::Ok, 65);
    std::optional<link::IoResult> readResult;  // every read gives this at once
    std::deque<Report> inbox;
    std::vector<Report> written;
    int writes = 0;
    int readsStarted = 0;
    bool cancelled = false;
    bool writeCancelled = false;
    bool gone = false;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace verdanthos::test
