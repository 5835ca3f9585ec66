// A link on virtual time for SendCommand's edges: each frame written gets its reply and the
// end of its write at times the test gives, counted from the write; the waits jump the
// clock to the next of them or to their deadline. It keeps LinkPort's contract as the link
// state does: a wait for a reply takes whatever is in by its deadline, that moment
// included, and nothing after it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

#include "update/ports.h"

namespace verdanthos::test {

class VirtualTimeLink final : public LinkPort, public ReportWriter {
public:
    using Duration = std::chrono::microseconds;

    // One frame's fate, from the moment it is handed to the writer.
    struct Frame {
        std::optional<Duration> reply;  // nullopt: none
        Duration writeDone{0};          // when the write stops being in flight
        Duration handOver{0};           // how long WriteReport itself takes
    };
    std::deque<Frame> frames;  // one per frame written, in order; none left: no reply

    Clock::time_point Now() const override { return kEpoch + now_; }
    Duration Elapsed() const { return now_; }
    bool WriteBusy() const { return busy_; }

    bool Connected() const override { return true; }
    bool AwaitRestart() const override { return false; }
    void SetAwaitRestart(bool) override {}
    bool Lost() const override { return false; }
    std::uint32_t Received() const override { return received_; }
    void ClearReceived() override { received_ = 0; }
    Report RxReport() const override { return rx_; }
    Report& TxReport() override { return tx_; }
    std::chrono::milliseconds ReplyDeadline() const override {
        return std::chrono::milliseconds(250);
    }
    std::uint64_t ReportCount() const override { return reports_; }
    ExchangeStep& Step() override { return step_; }

    bool WriteReport(const Report&) override {
        Frame frame = frames.empty() ? Frame{} : frames.front();
        if (!frames.empty()) {
            frames.pop_front();
        }
        const Duration written = now_;
        busy_ = true;
        ++writes_;
        events_.emplace(written + frame.writeDone, Event{Event::Kind::WriteDone, writes_});
        if (frame.reply) {
            Report reply{};
            reply[kStatusOffset] = static_cast<std::uint8_t>(writes_);  // tells replies apart
            events_.emplace(written + *frame.reply, Event{Event::Kind::Reply, writes_, reply});
        }
        now_ += frame.handOver;
        return true;
    }

    bool WaitForReply(Clock::time_point deadline) override {
        const Duration until = Since(deadline);
        while (!Answered() && !events_.empty() && events_.begin()->first <= until) {
            Fire();
        }
        if (!Answered()) {
            now_ = std::max(now_, until);
        }
        return Answered();
    }

    bool WaitForQuiet(std::chrono::milliseconds quiet, Clock::time_point giveUp) override {
        const Duration limit = Since(giveUp);
        Duration windowEnd = now_ + quiet;
        bool fellQuiet = true;
        while (!events_.empty() && events_.begin()->first <= std::min(windowEnd, limit)) {
            const bool report = events_.begin()->second.kind == Event::Kind::Reply;
            Fire();
            if (report) {
                windowEnd = now_ + quiet;
            }
        }
        if (windowEnd > limit) {
            fellQuiet = false;
            windowEnd = limit;
        }
        now_ = std::max(now_, windowEnd);
        received_ = 0;
        return fellQuiet;
    }

private:
    static constexpr Clock::time_point kEpoch = Clock::time_point{} + std::chrono::hours(1);

    struct Event {
        enum class Kind { WriteDone, Reply };
        Kind kind;
        std::uint64_t write;  // which write it belongs to
        Report report{};
    };

    Duration Since(Clock::time_point t) const {
        return std::chrono::duration_cast<Duration>(t - kEpoch);
    }
    bool Answered() const { return !busy_ && received_ > 0; }
    void Fire() {
        const auto [at, event] = *events_.begin();
        events_.erase(events_.begin());
        now_ = std::max(now_, at);
        if (event.kind == Event::Kind::WriteDone) {
            busy_ = busy_ && event.write != writes_;  // only the latest write's end clears it
        } else {
            rx_ = event.report;
            received_ = static_cast<std::uint32_t>(kReportSize);
            ++reports_;
        }
    }

    Duration now_{0};
    std::multimap<Duration, Event> events_;
    bool busy_ = false;
    std::uint64_t writes_ = 0;
    std::uint32_t received_ = 0;
    std::uint64_t reports_ = 0;
    Report rx_{};
    Report tx_{};
    ExchangeStep step_;
};

}  // namespace verdanthos::test
