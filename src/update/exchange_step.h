// Whether replies still answer the frames they follow, kept by one owner: every input
// report is counted, and an exchange is in step when exactly one report answered its
// frame within the deadline and none came between exchanges. Read and written by the
// session thread only.
#pragma once

#include <chrono>
#include <cstdint>

namespace verdanthos {

class ExchangeStep {
public:
    using Duration = std::chrono::steady_clock::duration;

    // A link just opened, with reports counted so far: nothing that came before can answer
    // its frames.
    explicit ExchangeStep(std::uint64_t reports = 0) : settledReports_(reports) {}

    // A report between exchanges, or an exchange out of step: a reply may still be on its
    // way, so the link must fall quiet before the next frame.
    bool NeedsQuiet(std::uint64_t reports) const { return !inStep_ || reports != settledReports_; }
    // The wait for quiet ended (fellQuiet: it did) with reports counted.
    void Resynced(bool fellQuiet, std::uint64_t reports);
    // An exchange ended: answered within its deadline, with the report counts before the
    // frame and after the wait, and how long the reply took.
    void Ended(bool answered, std::uint64_t before, std::uint64_t after, Duration took);
    // The caller found the exchange's answer not its own (a record left unanswered).
    void MarkOutOfStep();

    bool InStep() const { return inStep_; }
    // Some exchange went out of step since the device was opened, resynced or not.
    bool EverOutOfStep() const { return everOutOfStep_; }
    // Reports counted when the last exchange ended.
    std::uint64_t SettledReports() const { return settledReports_; }
    // The longest an exchange in step waited for its reply since the device was opened:
    // how slow this link's replies are.
    Duration SlowestReply() const { return slowestReply_; }

private:
    std::uint64_t settledReports_ = 0;
    bool inStep_ = true;
    bool everOutOfStep_ = false;
    Duration slowestReply_{0};
};

}  // namespace verdanthos
