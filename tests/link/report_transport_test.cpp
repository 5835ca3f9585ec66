/*
 * Drives the report transport against a fake device, with a real link state and a recording log as
 * the places where results show. A report handed to WriteReport normally goes to a writer thread
 * while a reader thread keeps a read pending, so most outcomes are awaited with a time limit
 * rather than checked at once. The link's busy flag is the shared state that admits one write at a
 * time. Device behaviour is set before Connect, since the threads may use the device from then on.
 * Detach is the point of synchronisation: after it, the tests check flags and ownership without
 * waiting.
 */
#include "link/report_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "link/fake_device.h"
#include "support/bounded_run.h"
#include "support/recording_views.h"
#include "support/wait.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using test::FakeDevice;
using ::testing::ElementsAre;

// Expected log texts, compared whole. In order: data is being sent and nothing can be sent now;
// invalid write handle, perhaps because opening the device failed; the same for the read handle.
const std::string kBusy = "数据正在发送中，暂时不能发送";
const std::string kBadWriteHandle = "无效的写报告句柄，可能是打开设备时失败";
const std::string kBadReadHandle = "无效的读报告句柄，可能是打开设备时失败";

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override { transport_.Start(); }
    // Marks the link connected before the device is attached, because WriteReport refuses while
    // the link is not connected. A null device stands for one that failed to open.
    void Connect(std::shared_ptr<link::HidDevice> device) {
        link_.SetConnected(true);
        transport_.Attach(std::move(device));
    }
    // Only byte 1 carries the tag and the rest stays zero, so Frame(2) and Frame(3) can be told
    // apart by comparing whole reports.
    Report Frame(std::uint8_t tag) {
        Report r{};
        r[1] = tag;
        return r;
    }

    link::LinkState link_;
    test::RecordingLog log_;
    // Declared after link_ and log_, which it is built from, and therefore destroyed before them.
    link::ReportTransport transport_{link_, log_};
    std::shared_ptr<FakeDevice> device_ = std::make_shared<FakeDevice>();
};

TEST_F(TransportTest, NoDeviceConnectedRefusesAndStartsNothing) {
    EXPECT_FALSE(transport_.WriteReport(Frame(1)));
    EXPECT_THAT(log_.Messages(), ElementsAre("Device Disconnected."));
    EXPECT_FALSE(link_.WriteBusy());
}

// Frame(1) is held inside the device, so Frame(2) is refused. Release lifts the hold for good and
// Frame(3) passes.
TEST_F(TransportTest, APendingWriteKeepsTheFlagAndRefusesTheNext) {
    device_->holdWrites = true;
    Connect(device_);
    EXPECT_TRUE(transport_.WriteReport(Frame(1)));
    EXPECT_TRUE(link_.WriteBusy());
    // Makes sure the writer thread is inside the device's Write, not merely that the report was
    // accepted.
    ASSERT_TRUE(device_->WaitFor([](FakeDevice& d) { return d.writes == 1; }));
    EXPECT_FALSE(transport_.WriteReport(Frame(2)));
    EXPECT_THAT(log_.Messages(), ElementsAre(kBusy));

    device_->Release();
    ASSERT_TRUE(Eventually([&] { return !link_.WriteBusy(); }));
    EXPECT_TRUE(transport_.WriteReport(Frame(3)));
    ASSERT_TRUE(Eventually([&] { return !link_.WriteBusy(); }));
    // Two, not three: the refused Frame(2) did not reach the device, then or later.
    EXPECT_EQ(device_->Writes(), 2);
    EXPECT_EQ(device_->written.back(), Frame(3));
}

// A module that never takes the report: closing ends the write, and the next device's
// writes go through.
TEST_F(TransportTest, DetachEndsAWriteThatNeverCompletes) {
    device_->holdWrites = true;
    Connect(device_);
    EXPECT_TRUE(transport_.WriteReport(Frame(1)));
    ASSERT_TRUE(device_->WaitFor([](FakeDevice& d) { return d.writes == 1; }));
    // Detach runs under a limit so that a hang fails the test instead of stopping the run. The
    // Release passed last lets the held write return, which frees a Detach still waiting for it.
    const auto detached = test::RunBounded(
        [this] {
            transport_.Detach();
            return true;
        },
        10s, [this] { device_->Release(); });
    ASSERT_TRUE(detached.has_value());
    EXPECT_TRUE(device_->WaitFor([](FakeDevice& d) { return d.writeCancelled; }));
    // Checked without waiting: the flag must already be clear when Detach returns.
    EXPECT_FALSE(link_.WriteBusy());

    // A new device is needed, as the old one keeps writeCancelled set and would cancel every
    // further write.
    auto next = std::make_shared<FakeDevice>();
    Connect(next);
    EXPECT_TRUE(transport_.WriteReport(Frame(2)));
    ASSERT_TRUE(Eventually([&] { return !link_.WriteBusy(); }));
    EXPECT_EQ(next->Writes(), 1);
    EXPECT_TRUE(log_.Messages().empty());  // a cancelled write is no failure
}

// A write that returns some time after it was cancelled (as an OS write may, the kernel
// still holding the report): Detach returns only after it did, so nothing writes a device
// that is closed.
TEST_F(TransportTest, DetachReturnsOnlyAfterTheCancelledWriteHasReturned) {
    // Tells the two orders apart. If Detach waits for the write, detached stays false for the
    // whole 500 ms and detachedFirst ends false. If Detach returns early, the test sets detached,
    // the loop ends and detachedFirst becomes true. The flags are atomic because the writer thread
    // and the test thread share them.
    class LateDevice : public FakeDevice {
    public:
        std::atomic<bool> detached{false};
        std::atomic<bool> detachedFirst{false};
        std::atomic<bool> returned{false};
        link::IoResult Write(const Report& report) override {
            const link::IoResult result = FakeDevice::Write(report);  // held until cancelled
            // Returns half a second later, or as soon as Detach has returned without it.
            const auto late = std::chrono::steady_clock::now() + 500ms;
            while (!detached && std::chrono::steady_clock::now() < late) {
                std::this_thread::yield();
            }
            detachedFirst = detached.load();
            // Set after detachedFirst, so once the test sees returned, the verdict is already
            // there.
            returned = true;
            return result;
        }
    };
    auto device = std::make_shared<LateDevice>();
    device->holdWrites = true;
    Connect(device);
    EXPECT_TRUE(transport_.WriteReport(Frame(1)));
    ASSERT_TRUE(device->WaitFor([](FakeDevice& d) { return d.writes == 1; }));
    transport_.Detach();
    device->detached = true;
    ASSERT_TRUE(Eventually([&] { return device->returned.load(); }));
    EXPECT_TRUE(device->writeCancelled);
    EXPECT_FALSE(device->detachedFirst) << "Detach returned while the write was under way";
}

// No waiting here, unlike the tests with a writer thread: a flag still set after the first write
// would make the second one refused.
TEST_F(TransportTest, AWriteThatCompletesAtOnceLeavesTheFlagClear) {
    device_->completesAtOnce = true;
    Connect(device_);
    EXPECT_TRUE(transport_.WriteReport(Frame(1)));
    // Written before WriteReport returned, on this thread.
    EXPECT_FALSE(link_.WriteBusy());
    EXPECT_EQ(device_->Writes(), 1);
    EXPECT_TRUE(transport_.WriteReport(Frame(2)));
    EXPECT_EQ(device_->Writes(), 2);
}

// With the write done on the calling thread, WriteReport can return its real outcome. A device
// that is gone also gives false, but logs nothing.
TEST_F(TransportTest, AWriteThatCompletesAtOnceGivesFalseWhenItFailed) {
    struct Case {
        const char* name;
        link::IoResult result;
        bool written;
        std::vector<std::string> log;
    };
    // Built field by field: GCC 12 (MinGW, -O3) takes the braced form in this table for an
    // uninitialised string.
    const auto withError = [](link::IoStatus status, int code, const char* detail) {
        link::IoResult result = link::IoResult::Of(status);
        result.osError = code;
        result.detail = detail;
        return result;
    };
    const Case cases[] = {
        {"written", link::IoResult::Of(link::IoStatus::Ok, 65), true, {}},
        {"failed",
         withError(link::IoStatus::Failed, 32, "Broken pipe"),
         false,
         {"发送失败，错误代码：32"}},
        {"unsupported",
         withError(link::IoStatus::Unsupported, 38, "Function not implemented"),
         false,
         {"发送失败，错误代码：38", "<unflagged>该设备不支持WriteFile函数。\r\n"}},
        {"gone", link::IoResult::Of(link::IoStatus::Gone), false, {}},
    };
    device_->completesAtOnce = true;
    Connect(device_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        // Changed without the lock while the device is attached, which works because these writes
        // run on this same thread.
        device_->writeResult = c.result;
        EXPECT_EQ(transport_.WriteReport(Frame(1)), c.written);
        EXPECT_FALSE(link_.WriteBusy());
        EXPECT_EQ(log_.Messages(), c.log);
    }
}

// WriteReport still returns true here, because it only accepts the report; the failure comes later
// from the writer thread and shows only in the log. The text carries the error code 32, not the
// detail string.
TEST_F(TransportTest, AFailedWriteClearsTheFlagAndSaysWhy) {
    device_->writeResult = {link::IoStatus::Failed, 0, 32, "Broken pipe"};
    Connect(device_);
    EXPECT_TRUE(transport_.WriteReport(Frame(1)));
    ASSERT_TRUE(Eventually([&] { return !link_.WriteBusy(); }));
    EXPECT_THAT(log_.Messages(), ElementsAre("发送失败，错误代码：32"));
}

TEST_F(TransportTest, ADeviceWithoutOutputReportsSaysSoWithoutATime) {
    device_->writeResult = {link::IoStatus::Unsupported, 0, 38, "Function not implemented"};
    Connect(device_);
    EXPECT_TRUE(transport_.WriteReport(Frame(1)));
    // Waits for the log lines themselves, since this failure writes two. The second is compared
    // through Lines(), which gives the bare text without the <unflagged> mark that Messages() puts
    // before it.
    ASSERT_TRUE(Eventually([&] { return log_.Lines().size() == 2; }));
    EXPECT_EQ(log_.Messages()[0], "发送失败，错误代码：38");
    EXPECT_EQ(log_.Lines()[1], "该设备不支持WriteFile函数。\r\n");
}

// Nobody asks for the report before it is delivered, yet it must reach the link whole. Byte 4 is
// set as well so that the comparison covers more than the tag.
TEST_F(TransportTest, EveryReportIsPublishedWhetherAnyoneWaitsOrNot) {
    Connect(device_);
    Report report = Frame(0xF1);
    report[4] = 0x1A;
    device_->Deliver(report);
    ASSERT_TRUE(Eventually([&] { return link_.Received() == 65; }));
    EXPECT_EQ(link_.RxReport(), report);
    EXPECT_TRUE(log_.Messages().empty());
}

// The reader thread reports its missing handle by itself, hence the wait. The write handle is
// reported by WriteReport before it returns, and the last check shows that the reader did not
// repeat its message.
TEST_F(TransportTest, AFailedOpenSaysSoOnceForEachHandle) {
    Connect(nullptr);
    ASSERT_TRUE(Eventually([&] { return log_.Count(kBadReadHandle) == 1; }));
    EXPECT_FALSE(transport_.WriteReport(Frame(1)));
    EXPECT_EQ(log_.Count(kBadWriteHandle), 1u);
    EXPECT_EQ(log_.Count(kBadReadHandle), 1u);
}

TEST_F(TransportTest, ClosingEndsThePendingReadQuietly) {
    Connect(device_);
    // Without this, Detach could come before the first read and the test would not cover a read
    // under way.
    ASSERT_TRUE(device_->WaitFor([](FakeDevice& d) { return d.readsStarted == 1; }));
    link_.SetConnected(true);  // closing without a removal notice: still marked connected
    transport_.Detach();       // returns only once the reader has let go
    EXPECT_TRUE(device_->cancelled);
    // Only the test's own pointer is left, so neither the transport nor its threads still hold the
    // device.
    EXPECT_EQ(device_.use_count(), 1);
    EXPECT_FALSE(transport_.Attached());
    EXPECT_TRUE(log_.Messages().empty());
}

TEST_F(TransportTest, ADeviceThatLeavesMarksTheLinkLost) {
    Connect(device_);
    ASSERT_TRUE(device_->WaitFor([](FakeDevice& d) { return d.readsStarted == 1; }));
    device_->Unplug();
    ASSERT_TRUE(Eventually([&] { return link_.Lost(); }));
    EXPECT_TRUE(log_.Messages().empty());
}

// Contrast with Unplug: a Failed read is not Gone, so the link must stay. The wait asks for
// exactly one read, so it counts on the reader not trying again after the error.
TEST_F(TransportTest, AReadErrorOfADeviceStillThereDoesNotLoseTheLink) {
    device_->readResult = link::IoResult{link::IoStatus::Failed, 0, 71, "Protocol error"};
    Connect(device_);
    ASSERT_TRUE(device_->WaitFor([](FakeDevice& d) { return d.readsStarted == 1; }));
    transport_.Detach();  // returns once the reader has dealt with the error
    EXPECT_FALSE(link_.Lost());
    EXPECT_TRUE(log_.Messages().empty());
}

// The same reader must pick up the second device after its read on the first was cancelled.
TEST_F(TransportTest, ReadsResumeOnTheNextDevice) {
    Connect(device_);
    transport_.Detach();
    auto next = std::make_shared<FakeDevice>();
    Connect(next);
    next->Deliver(Frame(7));
    ASSERT_TRUE(Eventually([&] { return link_.Received() == 65; }));
    EXPECT_EQ(link_.RxReport()[1], 7);
}

// A worker thread the OS will not start is refused to whoever starts the link, at once: a
// link without its writer or its reader would look connected and never carry a word.
TEST(TransportThreads, AThreadThatCannotStartIsRefusedAtStart) {
    struct Case {
        const char* name;
        bool writerStarts;
        bool readerStarts;
        int startsTried;
    };
    const Case cases[] = {
        {"no writer", false, true, 1},
        {"no reader", true, false, 2},
        {"neither", false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link::LinkState link;
        test::RecordingLog log;
        int starts = 0;
        bool writerRan = false;
        {
            link::ReportTransport transport(link, log);
            const link::ThreadStarter start = [&](std::function<void()> body) {
                // The first call is the writer's, the second the reader's. For "no reader", call 1
                // gives a thread and call 2 throws.
                const bool ok = ++starts == 1 ? c.writerStarts : c.readerStarts;
                if (!ok) {
                    throw std::system_error(EAGAIN, std::generic_category(), "no thread");
                }
                return std::thread([&writerRan, body = std::move(body)] {
                    // A plain bool is enough, as it is read only after the transport has gone and
                    // its writer thread has been joined.
                    writerRan = true;
                    body();
                });
            };
            EXPECT_THROW(transport.Start(start), std::system_error);
            EXPECT_EQ(starts, c.startsTried);
        }  // a writer that did start is ended with the transport
        EXPECT_EQ(writerRan, c.writerStarts);
        EXPECT_TRUE(log.Messages().empty());
    }
}

}  // namespace
}  // namespace verdanthos
