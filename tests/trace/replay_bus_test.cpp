// The replay module gives back what the trace recorded beyond replies: refused opens,
// failed writes and reads, and the frame at which it was left.
#include "trace/replay_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "base/mutex.h"

namespace verdanthos::sim {
namespace {

using link::IoStatus;
using ::testing::HasSubstr;

std::vector<link::TraceEntry> Trace(const std::string& text) {
    std::string error;
    auto trace = link::ParseTrace(text, error);
    EXPECT_TRUE(trace.has_value()) << error;
    return trace.value_or(std::vector<link::TraceEntry>{});
}

std::string Hex(const Report& report) {
    return link::ReportHex(report);
}

TEST(ReplayBusTest, OpensWritesAndReadsEndAsRecorded) {
    const Report query = BuildReportFrame(VersionQueryPayload(), false);
    const Report enter = BuildReportFrame(EnterUpdatePayload(), false);
    ReplayBus bus(Trace(
        R"({"t":0,"event":"start","format":1,"interfaces":[{"path":"/dev/h0","identity":"port","vid":"F0E1","pid":"5A01"}]}
{"t":1,"event":"open","path":"/dev/h0","os_error":13,"detail":"Permission denied","hint":"see the udev rule"}
{"t":2,"event":"open","path":"/dev/h0","device":1}
{"t":3,"event":"out","device":1,"frame":1,"report":")" +
        Hex(query) + R"("}
{"t":4,"event":"write_result","device":1,"frame":1,"status":"failed","os_error":5,"detail":"I/O"}
{"t":5,"event":"read_end","device":1,"status":"failed","os_error":71,"detail":"protocol"}
)"));
    ASSERT_EQ(bus.Enumerate().size(), 1u);

    const link::OpenResult refused = bus.Open("/dev/h0");
    EXPECT_EQ(refused.device, nullptr);
    EXPECT_EQ(refused.osError, 13);
    EXPECT_EQ(refused.hint, "see the udev rule");

    const auto device = bus.Open("/dev/h0").device;
    ASSERT_NE(device, nullptr);
    const link::IoResult written = device->Write(query);
    EXPECT_EQ(written.status, IoStatus::Failed);
    EXPECT_EQ(written.osError, 5);
    Report report{};
    const link::IoResult read = device->Read(report);  // comes at once: t 5 is 2 us later
    EXPECT_EQ(read.status, IoStatus::Failed);
    EXPECT_EQ(read.osError, 71);
    EXPECT_FALSE(bus.Unfinished().has_value());

    // One frame more than recorded: the replay is over and says so.
    EXPECT_EQ(device->Write(enter).status, IoStatus::Gone);
    ASSERT_TRUE(bus.Divergence().has_value());
    EXPECT_THAT(*bus.Divergence(),
                HasSubstr("at frame 2: the recording ends after frame 1\n  sent:     00 F0 5A A5"));
    EXPECT_TRUE(bus.Enumerate().empty());
    EXPECT_EQ(device->Read(report).status, IoStatus::Gone);
}

// What an arrival brings (identifiers and serial): the first listing after it with its path,
// else the nearest earlier one with its identity. A trace of tens of thousands of arrivals plays in
// bounded time.
TEST(ReplayBusTest, ArrivalsBringTheirListedInterfaceAndManyPlayQuickly) {
    using Kind = link::TraceEntry::Kind;
    const auto listing = [](Kind kind, std::uint64_t t, std::vector<link::HidInterfaceInfo> list) {
        link::TraceEntry entry;
        entry.kind = kind;
        entry.timeUs = t;
        entry.interfaces = std::move(list);
        return entry;
    };
    const auto change = [](Kind kind, std::uint64_t t, std::string path, std::string identity) {
        link::TraceEntry entry;
        entry.kind = kind;
        entry.timeUs = t;
        entry.path = std::move(path);
        entry.identity = std::move(identity);
        return entry;
    };
    constexpr std::size_t kPairs = 40000;
    std::vector<link::TraceEntry> trace;
    trace.push_back(listing(Kind::Start, 0, {{"/dev/h0", "port", 0xF0E1, 0x5A01, "VD0042"}}));
    for (std::size_t i = 0; i < kPairs; ++i) {
        trace.push_back(change(Kind::Arrival, 1, "/dev/unlisted", "stranger"));
        trace.push_back(change(Kind::Removal, 1, "/dev/unlisted", "stranger"));
    }
    trace.push_back(change(Kind::Removal, 2, "/dev/h0", "port"));
    trace.push_back(change(Kind::Arrival, 3, "/dev/h1", "port"));
    trace.push_back(change(Kind::Arrival, 4, "/dev/h2", "other"));
    // The replay stops at a frame the tool never writes: the listing after it is not played.
    link::TraceEntry frame;
    frame.kind = Kind::Out;
    frame.timeUs = 5;
    frame.device = 1;
    frame.frame = 1;
    trace.push_back(frame);
    trace.push_back(listing(Kind::Enumerate, 6, {{"/dev/h2", "other", 0x1234, 0x0001, "OTHER7"}}));

    ReplayBus bus(std::move(trace));
    Mutex mutex;
    CondVar heard{mutex};
    std::size_t events = 0;
    const link::Subscription subscription = bus.Subscribe([&](const link::DeviceEvent&) {
        MutexLock lock(mutex);
        ++events;
        heard.SignalAll();
    });
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        MutexLock lock(mutex);
        while (events < 2 * kPairs + 3 && std::chrono::steady_clock::now() < deadline) {
            heard.WaitUntil(deadline);
        }
        ASSERT_EQ(events, 2 * kPairs + 3);
    }
    const auto present = bus.Enumerate();
    ASSERT_EQ(present.size(), 2u);
    EXPECT_EQ(present[0].path, "/dev/h1");  // an earlier listing's identity
    EXPECT_EQ(present[0].vendorId, 0xF0E1);
    EXPECT_EQ(present[0].productId, 0x5A01);
    EXPECT_EQ(present[0].serial, "VD0042");
    EXPECT_EQ(present[1].path, "/dev/h2");  // the later listing with its path
    EXPECT_EQ(present[1].vendorId, 0x1234);
    EXPECT_EQ(present[1].serial, "OTHER7");
}

}  // namespace
}  // namespace verdanthos::sim
