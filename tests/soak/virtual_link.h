// The simulated module behind a link that runs on virtual time, in one thread: replies
// are due at modelled times and waits jump the clock to the next due reply or to their
// deadline. A whole update with seconds of timeouts takes microseconds, and every run of
// the same plan gives the same result, so thousands of random fault plans fit in a test.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "link/link_state.h"
#include "sim/simulated_module.h"
#include "update/ports.h"
#include "update/send_command.h"

namespace verdanthos::test {

class VirtualLink : public LinkPort, public ReportWriter, public DeviceControl {
public:
    using Duration = std::chrono::microseconds;

    VirtualLink(sim::SimulatedModule& module, LogSink& log, Duration frameLatency)
        : module_(module), log_(log), frameLatency_(frameLatency) {}

    std::function<void()> runUpdate;  // what a scan resumes while a restart is awaited

    // LinkPort.
    Clock::time_point Now() const override { return Clock::time_point{} + now_; }
    bool Connected() const override { return connected_; }
    bool AwaitRestart() const override { return awaitRestart_; }
    void SetAwaitRestart(bool await) override { awaitRestart_ = await; }
    bool Lost() const override { return !present_; }
    std::uint32_t Received() const override { return received_; }
    void ClearReceived() override { received_ = 0; }
    Report RxReport() const override { return rx_; }
    Report& TxReport() override { return tx_; }
    std::chrono::milliseconds ReplyDeadline() const override { return link::kReplyDeadline; }
    std::uint64_t ReportCount() const override { return reports_; }
    ExchangeStep& Step() override { return step_; }

    bool WaitForReply(Clock::time_point deadline) override {
        const Duration until = Since(deadline);
        if (received_ == 0 && !inbox_.empty() && inbox_.begin()->first <= until) {
            AdvanceTo(inbox_.begin()->first);
        }
        if (received_ == 0) {
            AdvanceTo(std::max(now_, until));
        }
        return received_ != 0;
    }

    bool WaitForQuiet(std::chrono::milliseconds quiet, Clock::time_point giveUp) override {
        const Duration limit = Since(giveUp);
        Duration windowEnd = now_ + quiet;
        bool fellQuiet = false;
        while (true) {
            if (!present_) {
                fellQuiet = true;
                break;
            }
            const Duration until = std::min(windowEnd, limit);
            if (inbox_.empty() || inbox_.begin()->first > until) {
                AdvanceTo(std::max(now_, until));
                fellQuiet = until == windowEnd;
                break;
            }
            AdvanceTo(inbox_.begin()->first);
            if (now_ >= limit) {
                break;
            }
            windowEnd = now_ + quiet;
        }
        received_ = 0;
        return fellQuiet;
    }

    // ReportWriter: a write completes at once; its reply is due after the wire's latency.
    bool WriteReport(const Report& report) override {
        if (!connected_) {
            log_.AppendLog("Device Disconnected.", 1, 1);
            return false;
        }
        ++framesWritten_;
        const auto response = module_.HandleOutputReport(report);
        const Duration due = now_ + frameLatency_ + response.delay;
        if (response.reply) {
            inbox_.emplace(due, Reply{*response.reply, now_, response.record});
        }
        for (const auto& extra : response.extras) {
            inbox_.emplace(now_ + frameLatency_ + extra.delay,
                           Reply{extra.report, now_, std::nullopt});
        }
        if (response.restart) {
            restartAt_ = due;  // it answers, then leaves the bus
        }
        return true;
    }

    // DeviceControl: one module, always first on the bus while present.
    void ScanForDevice() override {
        connected_ = false;
        if (!present_) {
            log_.AppendLog("Device Disconnected.", 1, 1);
            return;
        }
        connected_ = true;
        if (!awaitRestart_) {
            log_.AppendLog("Device Connected.", 1, 1);
        }
        inbox_.clear();  // a freshly opened device has nothing queued for us
        step_ = ExchangeStep(reports_);
        if (awaitRestart_) {
            awaitRestart_ = false;
            if (runUpdate) {
                runUpdate();
            }
            return;
        }
        SendVersionQuery();
    }
    void CloseDevice() override { connected_ = false; }

    // The module comes back in its loader after its restart delay; the scan resumes.
    // False when no restart was under way.
    bool FinishRestart() {
        if (!restartAt_) {
            return false;
        }
        AdvanceTo(std::max(now_, *restartAt_ + Duration(module_.plan().restartDelay)));
        restartAt_.reset();
        module_.EnterLoader();
        present_ = true;
        ScanForDevice();
        return true;
    }

    Duration Elapsed() const { return now_; }
    std::uint64_t FramesWritten() const { return framesWritten_; }

private:
    void SendVersionQuery();

    Duration Since(Clock::time_point t) const {
        return std::chrono::duration_cast<Duration>(t - Clock::time_point{});
    }
    // Lets time pass: replies due by then arrive, each counted; a restart takes the module
    // off the bus and loses what it had not yet sent.
    void AdvanceTo(Duration t) {
        while (!inbox_.empty() && inbox_.begin()->first <= t) {
            if (restartAt_ && *restartAt_ < inbox_.begin()->first) {
                break;
            }
            now_ = std::max(now_, inbox_.begin()->first);
            const Reply& reply = inbox_.begin()->second;
            // Later than the exchange waited: the module learns the host will resend.
            if (reply.record && now_ - reply.written > Duration(ReplyDeadline())) {
                module_.ReplyCameLate(*reply.record);
            }
            rx_ = reply.report;
            received_ = kReportSize;
            ++reports_;
            inbox_.erase(inbox_.begin());
        }
        now_ = std::max(now_, t);
        if (restartAt_ && *restartAt_ <= now_ && present_) {
            present_ = false;
            inbox_.clear();
        }
    }

    sim::SimulatedModule& module_;
    LogSink& log_;
    const Duration frameLatency_;
    Duration now_{0};
    struct Reply {
        Report report;
        Duration written;  // when the frame it answers was written
        std::optional<std::uint32_t> record;
    };
    std::multimap<Duration, Reply> inbox_;
    std::optional<Duration> restartAt_;
    bool present_ = true;
    bool connected_ = false;
    bool awaitRestart_ = false;
    std::uint32_t received_ = 0;
    std::uint64_t reports_ = 0;
    std::uint64_t framesWritten_ = 0;
    Report rx_{};
    Report tx_{};
    ExchangeStep step_;
};

inline void VirtualLink::SendVersionQuery() {
    if (!SendCommand(*this, *this, VersionQueryPayload(), false)) {
        log_.AppendLog("Error: The update device has no response!", 1, 1);
    } else if (received_ > 1) {
        log_.AppendLog("Found the Verdanthos-USB Device.", 1, 1);
    }
}

}  // namespace verdanthos::test
