// The replay module gives back what the trace recorded beyond replies: refused opens,
// failed writes and reads, and the frame at which it was left.
#include "sim/replay_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace verdanthos::sim
