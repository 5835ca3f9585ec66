// The link state that the update procedure shares with the report transport.
//
// One object per session rather than process-wide variables, so that tests and a
// second front-end can each own one. The members keep the names the rest of the
// system uses for them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "base/mutex.h"
#include "update/ports.h"
#include "update/report_frame.h"

namespace verdanthos::link {

inline constexpr std::chrono::milliseconds kReplyDeadline{250};

class LinkState final : public LinkPort {
public:
    // replyDeadline: how long SendCommand waits for a reply. Fixed in the product; tests that
    // script long runs of silence shorten it.
    explicit LinkState(std::chrono::milliseconds replyDeadline = kReplyDeadline)
        : replyDeadline_(replyDeadline) {}

    // g_bConnected: a target device is open.
    bool Connected() const override { return g_bConnected.load(); }
    void SetConnected(bool connected) { g_bConnected = connected; }
    // g_bAwaitRestart: resume the update at the next successful scan.
    bool AwaitRestart() const override { return g_bAwaitRestart.load(); }
    void SetAwaitRestart(bool await) override { g_bAwaitRestart = await; }

    // Write hand-over. BeginWrite marks a write in flight and names it; only the
    // completion of that same write clears the flag, so a late completion of an
    // earlier write can never clear a later write's flag.
    std::uint64_t BeginWrite();
    void EndWrite(std::uint64_t writeId);
    void ClearWriteBusy();  // a fresh device has nothing in flight
    bool WriteBusy() const { return g_bWriteBusy.load(); }

    // Reader side: every input report lands here, waited for or not.
    void PublishReport(const Report& report, std::uint32_t count);

    // The device went away under an open link; wakes any waiter at once.
    void MarkLost();
    void ClearLost();
    bool Lost() const override { return lost_.load(); }

    std::uint32_t Received() const override;
    void ClearReceived() override;
    Report RxReport() const override;

    Report& TxReport() override { return g_txReport; }
    std::chrono::milliseconds ReplyDeadline() const override { return replyDeadline_; }
    // Sleeps until shortly before the reply is due (as long after the frame as the last
    // reply took), watches for it without sleeping across that moment, and sleeps again
    // if it has not come: a sleeping thread is woken tens of microseconds after the reply
    // lands on a virtual machine's idle CPU, a watching one within one.
    bool WaitForReply(Clock::time_point deadline) override;

    std::uint64_t ReportCount() const override;
    ExchangeStep& Step() override { return step_; }
    bool WaitForQuiet(std::chrono::milliseconds quiet, Clock::time_point giveUp) override;
    // A newly opened device: nothing that came before can answer its frames.
    void ResetStep();

private:
    const std::chrono::milliseconds replyDeadline_;
    // How long before and after the reply's expected time WaitForReply watches without
    // sleeping: a timed sleep ends up to about a tenth of a millisecond late, and a link's
    // replies vary by about as much from one frame to the next.
    static constexpr std::chrono::microseconds kWatchBefore{150};
    static constexpr std::chrono::microseconds kWatchAfter{150};

    bool Answered() const REQUIRES(mutex_) { return !g_bWriteBusy && g_nReceived > 0; }
    bool Settled() const REQUIRES(mutex_) { return Answered() || (lost_ && !g_bWriteBusy); }
    void SleepUntilSettled(Clock::time_point until) REQUIRES(mutex_);
    // Every change a waiter may be waiting for, counted; read without the mutex while
    // watching.
    void Changed() REQUIRES(mutex_) { changes_.fetch_add(1, std::memory_order_release); }

    std::atomic<bool> g_bConnected{false};     // a target device is open
    std::atomic<bool> g_bAwaitRestart{false};  // resume the update at the next good scan
    std::atomic<bool> g_bWriteBusy{false};     // an output report is being written
    std::atomic<bool> lost_{false};
    Report g_txReport{};  // the output report buffer; built and written by the session thread only
    ExchangeStep step_;   // session thread only
    mutable Mutex mutex_;
    CondVar changed_{mutex_};
    std::uint64_t currentWrite_ GUARDED_BY(mutex_) = 0;
    std::uint32_t g_nReceived GUARDED_BY(mutex_) = 0;  // byte count of the last input report
    std::uint64_t reports_ GUARDED_BY(mutex_) = 0;     // every report counted
    Report g_rxReport GUARDED_BY(mutex_){};            // the last input report's bytes
    std::atomic<std::uint64_t> changes_{0};            // counted by Changed()
    // How long the last answered wait took: when the next reply is due. Session thread only.
    Clock::duration lastReply_{0};
};

}  // namespace verdanthos::link
