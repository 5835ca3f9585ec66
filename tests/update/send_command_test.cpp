#include "update/send_command.h"

#include "link/link_state.h"
#include "virtual_time_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace verdanthos {
namespace {

using link::LinkState;

using namespace std::chrono_literals;

// A writer whose completion and reply are released by the test, from another thread.
class ManualWriter : public ReportWriter {
public:
    explicit ManualWriter(LinkState& link) : link_(link) {}
    bool WriteReport(const Report& report) override {
        last = report;
        writeId = link_.BeginWrite();
        ++writes;
        if (duringWrite) {
            duringWrite();
        }
        return true;
    }
    std::function<void()> duringWrite;  // runs while the write is still in flight
    Report last{};
    std::atomic<std::uint64_t> writeId{0};  // non-zero once the frame is in flight
    int writes = 0;

private:
    LinkState& link_;
};

Report Reply(std::uint8_t status) {
    Report r{};
    r[kStatusOffset] = status;
    return r;
}

TEST(SendCommand, FalseAfterTheDeadlineWhenNothingAnswers) {
    LinkState link;
    ManualWriter writer(link);
    const auto start = LinkState::Clock::now();
    EXPECT_FALSE(SendCommand(link, writer, VersionQueryPayload(), false));
    EXPECT_GE(LinkState::Clock::now() - start, 250ms);
    EXPECT_EQ(writer.writes, 1);
    EXPECT_EQ(writer.last, BuildReportFrame(VersionQueryPayload(), false));
    EXPECT_EQ(link.TxReport(), writer.last);
}

TEST(SendCommand, AReplyWhileTheWriteIsBusyWaitsForTheCompletion) {
    LinkState link;
    ManualWriter writer(link);
    bool result = false;
    std::thread caller([&] { result = SendCommand(link, writer, VersionQueryPayload(), false); });
    // Wait (bounded) until the frame is written, then answer before completing the write.
    const auto deadline = LinkState::Clock::now() + 5s;
    while (writer.writeId == 0 && LinkState::Clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(link.WriteBusy());
    link.PublishReport(Reply(0x1A), 65);
    EXPECT_EQ(link.Received(), 65u);
    link.EndWrite(writer.writeId);
    caller.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(link.RxReport()[kStatusOffset], 0x1A);
}

TEST(SendCommand, AReplyToAnEarlierCallIsNotCounted) {
    LinkState link(20ms);
    ManualWriter writer(link);
    link.PublishReport(Reply(0x20), 65);  // stale, from before the call
    // The write completes but no new report arrives.
    std::thread completer([&] {
        const auto deadline = LinkState::Clock::now() + 5s;
        while (writer.writeId == 0 && LinkState::Clock::now() < deadline) {
            std::this_thread::yield();
        }
        link.EndWrite(writer.writeId);
    });
    EXPECT_FALSE(SendCommand(link, writer, EnterUpdatePayload(), false));
    completer.join();
    EXPECT_EQ(link.Received(), 0u);
}

TEST(SendCommand, ALostLinkEndsTheWaitOnceTheWriteSettles) {
    LinkState link(60s);  // a hang here would hit the test timeout, not pass
    ManualWriter writer(link);
    writer.duringWrite = [&] {
        link.MarkLost();
        link.EndWrite(writer.writeId);
    };
    EXPECT_FALSE(SendCommand(link, writer, VersionQueryPayload(), false));
}

TEST(SendCommand, AReplyReadJustBeforeTheDeviceLeftStillCounts) {
    LinkState link(60s);
    ManualWriter writer(link);
    // The restart echo arrives, the device leaves, and only then does the write complete.
    writer.duringWrite = [&] {
        link.PublishReport(Reply(0x1A), 65);
        link.MarkLost();
        link.EndWrite(writer.writeId);
    };
    EXPECT_TRUE(SendCommand(link, writer, EnterUpdatePayload(), false));
}

// Only exactly one report during an exchange keeps the link in step: a doubled status, or
// a late reply landing beside the real one, must not let the next answer be trusted.
TEST(SendCommand, RepliesDuringOneExchangeDecideTheAnswerAndTheStep) {
    struct Case {
        int reports;
        bool answered;
        bool inStep;
    };
    for (const Case c : {Case{0, false, false}, Case{1, true, true}, Case{2, true, false}}) {
        SCOPED_TRACE(c.reports);
        LinkState link(20ms);
        ManualWriter writer(link);
        writer.duringWrite = [&] {
            for (int i = 0; i < c.reports; ++i) {
                link.PublishReport(Reply(0x1A), 65);
            }
            link.EndWrite(writer.writeId);
        };
        EXPECT_EQ(SendCommand(link, writer, VersionQueryPayload(), false), c.answered);
        EXPECT_EQ(link.Step().InStep(), c.inStep);
        EXPECT_EQ(link.Step().EverOutOfStep(), !c.inStep);
        EXPECT_EQ(link.Step().SettledReports(), static_cast<std::uint64_t>(c.reports));
    }
}

// The wait ends at a clock deadline 250 ms after the frame was handed to the writer: a
// reply in, with the write done, by that moment (the moment itself included) is taken, one
// a microsecond later is not, and a write still in flight at the deadline loses a reply
// that came long before it.
TEST(SendCommand, TheDeadlineTakesAReplyUpToItsLastMomentAndNothingAfter) {
    using test::VirtualTimeLink;
    using us = std::chrono::microseconds;
    struct Case {
        const char* name;
        VirtualTimeLink::Frame frame;
        bool answered;
        us returnedAt;  // when SendCommand gave its answer, from the write
    };
    const Case cases[] = {
        {"half a millisecond before", {us(249'500), us(100), us(0)}, true, us(249'500)},
        {"a microsecond before", {us(249'999), us(100), us(0)}, true, us(249'999)},
        {"at the deadline", {us(250'000), us(100), us(0)}, true, us(250'000)},
        {"a microsecond after", {us(250'001), us(100), us(0)}, false, us(250'000)},
        {"half a millisecond after", {us(250'500), us(100), us(0)}, false, us(250'000)},
        {"none", {std::nullopt, us(100), us(0)}, false, us(250'000)},
        {"write done at the deadline, reply long in",
         {us(1'000), us(250'000), us(0)},
         true,
         us(250'000)},
        {"write still busy at the deadline, reply long in",
         {us(1'000), us(250'001), us(0)},
         false,
         us(250'000)},
        // A writer that takes its time spends the frame's own 250 ms.
        {"slow hand-over, reply in time", {us(249'999), us(0), us(200'000)}, true, us(249'999)},
        {"slow hand-over, reply late", {us(250'001), us(0), us(200'000)}, false, us(250'000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualTimeLink link;
        link.frames = {c.frame};
        EXPECT_EQ(SendCommand(link, link, VersionQueryPayload(), false), c.answered);
        EXPECT_EQ(link.Elapsed(), c.returnedAt);
        EXPECT_EQ(link.Step().InStep(), c.answered);
        // An answer missed by the deadline is still there for anyone who looks later.
        EXPECT_EQ(link.Received() > 0,
                  c.answered || (c.frame.reply && *c.frame.reply < c.frame.writeDone));
    }
}

// A reply just after the deadline is not the answer to the frame after it: that exchange
// first waits for the link to fall quiet, which takes the late reply out of the way.
TEST(SendCommand, AReplyJustAfterTheDeadlineIsNotTakenByTheNextExchange) {
    using test::VirtualTimeLink;
    using us = std::chrono::microseconds;
    VirtualTimeLink link;
    link.frames = {{us(250'001), us(100), us(0)}, {us(2'000), us(100), us(0)}};
    EXPECT_FALSE(SendCommand(link, link, VersionQueryPayload(), false));
    EXPECT_TRUE(SendCommand(link, link, VersionQueryPayload(), false));
    EXPECT_EQ(link.RxReport()[kStatusOffset], 2) << "the second frame's own reply";
    EXPECT_TRUE(link.Step().InStep());
    EXPECT_TRUE(link.Step().EverOutOfStep());
    // The late reply came at 250.001 ms; a whole deadline of quiet followed before the frame.
    EXPECT_EQ(link.Elapsed(), us(250'001 + 250'000 + 2'000));
}

// The link state's own wait: its last look comes at the deadline or after it, and whatever
// it sees then counts, so a reply counted in that last moment is never lost to timing.
TEST(LinkState, TheLastLookAtTheDeadlineTakesWhatIsIn) {
    struct Case {
        const char* name;
        bool writeBusy;
        bool answered;
    };
    for (const Case c : {Case{"reply in, write done", false, true},
                         Case{"reply in, write still busy", true, false}}) {
        SCOPED_TRACE(c.name);
        LinkState link;
        const auto write = link.BeginWrite();
        link.PublishReport(Reply(0x1A), 65);
        if (!c.writeBusy) {
            link.EndWrite(write);
        }
        // The deadline has passed by the time the waiter looks, as when it wakes late.
        EXPECT_EQ(link.WaitForReply(LinkState::Clock::now() - 1ms), c.answered);
        EXPECT_EQ(link.Received(), 65u);
    }
}

// A report nobody asked for between two exchanges answers neither: the second frame still
// goes out once and its own reply counts, but the link waited for quiet first and is marked
// out of step (so the end of the download waits a whole deadline for anything still coming).
TEST(SendCommand, AReportBetweenTwoExchangesIsWaitedOutAndMarksTheStep) {
    LinkState link(20ms);
    ManualWriter writer(link);
    writer.duringWrite = [&] {
        link.PublishReport(Reply(0x1A), 65);
        link.EndWrite(writer.writeId);
    };
    ASSERT_TRUE(SendCommand(link, writer, VersionQueryPayload(), false));
    ASSERT_TRUE(link.Step().InStep());
    ASSERT_FALSE(link.Step().EverOutOfStep());
    link.PublishReport(Reply(0x20), 65);  // unasked, before the next frame is written
    EXPECT_TRUE(SendCommand(link, writer, EnterUpdatePayload(), false));
    EXPECT_EQ(writer.writes, 2);
    EXPECT_EQ(link.RxReport()[kStatusOffset], 0x1A);  // its own reply, not the unasked one
    EXPECT_TRUE(link.Step().InStep());
    EXPECT_TRUE(link.Step().EverOutOfStep());
    EXPECT_EQ(link.Step().SettledReports(), 3u);
}

// A device that keeps sending (a report every few milliseconds) never falls quiet: the wait
// gives up, says so, and an exchange that had to wait for it stays out of step, so that
// none of that chatter is trusted as its answer.
TEST(LinkState, ReportsUntilTheWaitGivesUpAreNoQuiet) {
    LinkState link(20ms);
    std::atomic<bool> stop{false};
    std::thread chatter([&] {
        while (!stop) {
            link.PublishReport(Reply(0x1A), 65);
            std::this_thread::sleep_for(2ms);  // the device's own pace, not a synchronisation
        }
    });
    EXPECT_FALSE(link.WaitForQuiet(20ms, LinkState::Clock::now() + 150ms));
    EXPECT_EQ(link.Received(), 0u) << "what came while waiting is no answer";

    ManualWriter writer(link);
    writer.duringWrite = [&] { link.EndWrite(writer.writeId); };
    link.Step().MarkOutOfStep();  // the last exchange went wrong: the next waits for quiet
    SendCommand(link, writer, VersionQueryPayload(), false);
    EXPECT_EQ(writer.writes, 1);
    EXPECT_FALSE(link.Step().InStep());
    EXPECT_TRUE(link.Step().EverOutOfStep());
    stop = true;
    chatter.join();
    // Once it has stopped, the link falls quiet.
    EXPECT_TRUE(link.WaitForQuiet(20ms, LinkState::Clock::now() + 5s));
}

TEST(LinkState, ALateCompletionNeverClearsALaterWritesFlag) {
    LinkState link;
    const auto first = link.BeginWrite();
    link.EndWrite(first);
    const auto second = link.BeginWrite();
    link.EndWrite(first);  // a duplicate or late completion of the first write
    EXPECT_TRUE(link.WriteBusy());
    link.EndWrite(second);
    EXPECT_FALSE(link.WriteBusy());
}

// Once a reply has told the link when replies come, the next wait watches for one around
// that moment; a reply much earlier or later, a silence and a device that leaves must still
// end the wait as they did before.
TEST(LinkState, AWaitAroundTheUsualReplyTimeStillEndsOnlyOnItsOwnTerms) {
    using Clock = LinkState::Clock;
    constexpr auto kUsual = 10ms;  // the module's delay, modelled by the replying thread
    struct Case {
        const char* what;
        std::optional<std::chrono::milliseconds> replyAfter;
        bool leaves;  // the device goes at the usual time instead of answering
        std::chrono::milliseconds deadline;
    };
    for (const Case c :
         {Case{"earlier", 2ms, false, 10s}, Case{"as usual", kUsual, false, 10s},
          Case{"long after", 40ms, false, 10s}, Case{"never", std::nullopt, false, 100ms},
          Case{"leaves", std::nullopt, true, 10s}}) {
        SCOPED_TRACE(c.what);
        LinkState link;
        const auto exchange = [&](std::optional<std::chrono::milliseconds> after, bool leaves,
                                  std::chrono::milliseconds deadline) {
            const auto start = Clock::now();
            std::thread device([&] {
                if (after) {
                    std::this_thread::sleep_until(start + *after);
                    link.PublishReport(Reply(0x1A), 65);
                } else if (leaves) {
                    std::this_thread::sleep_until(start + kUsual);
                    link.MarkLost();
                }
            });
            const bool answered = link.WaitForReply(start + deadline);
            const auto took = Clock::now() - start;
            device.join();
            link.ClearReceived();
            return std::pair{answered, took};
        };
        ASSERT_TRUE(exchange(kUsual, false, 10s).first);  // teaches the usual reply time

        const auto [answered, took] = exchange(c.replyAfter, c.leaves, c.deadline);
        EXPECT_EQ(answered, c.replyAfter.has_value());
        if (c.leaves) {
            EXPECT_LT(took, c.deadline);
        } else if (!c.replyAfter) {
            EXPECT_GE(took, c.deadline);
        }
    }
}

}  // namespace
}  // namespace verdanthos
