// The trace format: every kind of line reads back as written; a malformed trace is refused
// naming its line; the tracing bus flushes each line as it happens.
#include "trace/bus_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/platform.h"
#include "sim/simulated_bus.h"
#include "sim/simulated_module.h"
#include "support/temp_dir.h"
#include "trace/tracing_bus.h"

namespace verdanthos::link {
namespace {

using Kind = TraceEntry::Kind;
using ::testing::HasSubstr;

// Joins times copies of text; zero copies give an empty string. The serial case below repeats the
// six characters of a JSON escape 1100 times.
std::string Repeat(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// Fills a report so that a lost or moved byte shows in the comparison. The cast keeps the low
// eight bits: byte 0 is 1, byte 1 is 8, and byte 37 is 260 cut to 4. As 7 is odd, no value comes
// twice within 256 positions.
Report Counting() {
    Report report{};
    for (std::size_t i = 0; i < report.size(); ++i) {
        report[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return report;
}

// Writes eleven entries as one text and compares the parsed ones field by field. Their order
// matters: ParseTrace wants the start line first, and a device has to be opened before a line uses
// it.
TEST(BusTraceTest, EveryKindOfLineReadsBackAsWritten) {
    std::vector<TraceEntry> entries(11);
    entries[0].kind = Kind::Start;
    // The first interface is ordinary; the second holds the hard values: control characters, bytes
    // that are not UTF-8, an empty identity, and 0 and 0xFFFF as the ends of the 16-bit
    // identifiers.
    entries[0].interfaces = {{"/dev/hidraw3", "usb-1-2:1.0", 0xF0E1, 0x5A01, "VD0042"},
                             {"p\x01\xff", "", 0, 0xFFFF, "s\n\xff"}};
    entries[1].kind = Kind::Enumerate;
    // A refused open carries the error, its text and a hint, and is given no device number, so the
    // open after it is still device 1.
    entries[2].kind = Kind::Open;
    entries[2].path = "/dev/hidraw3";
    entries[2].osError = 13;
    entries[2].detail = "Permission denied";
    entries[2].hint = "see the udev rule";
    entries[3].kind = Kind::Open;
    entries[3].path = "/dev/hidraw3";
    // Devices are numbered from 1 in the order of their opens; the parser refuses a number that is
    // not the next one.
    entries[3].device = 1;
    entries[4].kind = Kind::Out;
    entries[4].device = 1;
    entries[4].frame = 1;
    entries[4].report = Counting();
    entries[5].kind = Kind::WriteResult;
    entries[5].device = 1;
    entries[5].frame = 1;
    entries[5].status = IoStatus::Failed;
    entries[5].osError = 5;
    entries[5].detail = "Input/output error";
    entries[6].kind = Kind::In;
    entries[6].device = 1;
    entries[6].report = Counting();
    // One less than the 65 bytes a report line holds as 130 hex digits, so a count taken from the
    // report's size would fail the comparison.
    entries[6].count = 64;
    entries[7].kind = Kind::ReadEnd;
    entries[7].device = 1;
    entries[7].status = IoStatus::Gone;
    entries[8].kind = Kind::Close;
    entries[8].device = 1;
    entries[9].kind = Kind::Removal;
    entries[9].path = "/dev/hidraw3";
    entries[9].identity = "usb-1-2:1.0";
    entries[10].kind = Kind::Arrival;
    entries[10].path = "/dev/hidraw4";
    entries[10].identity = "usb-1-2:1.0";
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Gives 0, 1000 and so on up to 10000: a time that went back would be refused, and
        // distinct times show an entry out of place.
        entries[i].timeUs = i * 1000;
        text += FormatTraceLine(entries[i]) + "\n";
    }
    std::string error;
    const auto read = ParseTrace(text, error);
    ASSERT_TRUE(read.has_value()) << error;
    ASSERT_EQ(read->size(), entries.size());
    // Not UTF-8: replaced, still JSON; a control character comes back written out.
    entries[0].interfaces[1].path = "p\\x01\xEF\xBF\xBD";
    // Only the expectation changes, as text was made before. The newline comes back as two
    // characters, a backslash and an n, and byte 0xFF as the three bytes of U+FFFD.
    entries[0].interfaces[1].serial = "s\\n\xEF\xBF\xBD";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(FormatTraceLine(entries[i]));
        const TraceEntry& a = entries[i];
        const TraceEntry& b = (*read)[i];
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.timeUs, b.timeUs);
        EXPECT_EQ(a.device, b.device);
        EXPECT_EQ(a.frame, b.frame);
        EXPECT_EQ(a.report, b.report);
        EXPECT_EQ(a.count, b.count);
        ASSERT_EQ(a.interfaces.size(), b.interfaces.size());
        for (std::size_t k = 0; k < a.interfaces.size(); ++k) {
            EXPECT_EQ(a.interfaces[k].path, b.interfaces[k].path);
            EXPECT_EQ(a.interfaces[k].identity, b.interfaces[k].identity);
            EXPECT_EQ(a.interfaces[k].vendorId, b.interfaces[k].vendorId);
            EXPECT_EQ(a.interfaces[k].productId, b.interfaces[k].productId);
            EXPECT_EQ(a.interfaces[k].serial, b.interfaces[k].serial);
        }
        EXPECT_EQ(a.path, b.path);
        EXPECT_EQ(a.identity, b.identity);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.osError, b.osError);
        EXPECT_EQ(a.detail, b.detail);
        EXPECT_EQ(a.hint, b.hint);
    }
}

// A trace written before serials were kept reads back without one, and an interface without
// a serial is written as it was then.
TEST(BusTraceTest, AnInterfaceWithoutASerialIsWrittenAsBefore) {
    const std::string old =
        R"({"t":0,"event":"start","format":1,"interfaces":[{"path":"/dev/hidraw3",)"
        R"("identity":"usb-1-2:1.0","vid":"F0E1","pid":"5A01"}]})";
    const std::string withSerial =
        R"({"t":0,"event":"start","format":1,"interfaces":[{"path":"/dev/hidraw3",)"
        R"("identity":"usb-1-2:1.0","vid":"F0E1","pid":"5A01","serial":"VD0042"}]})";
    const struct {
        const std::string& line;
        const char* serial;
    } cases[] = {{old, ""}, {withSerial, "VD0042"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string error;
        const auto entry = ParseTraceLine(c.line, error);
        ASSERT_TRUE(entry.has_value()) << error;
        ASSERT_EQ(entry->interfaces.size(), 1u);
        EXPECT_EQ(entry->interfaces[0].identity, "usb-1-2:1.0");
        EXPECT_EQ(entry->interfaces[0].serial, c.serial);
        // Compares the whole text, so the key order and the left-out serial key count as well as
        // the values.
        EXPECT_EQ(FormatTraceLine(*entry), c.line);
    }
}

// Runs ParseTrace on one bad text after another and compares the start of the error, so the table
// need not give a whole message. Where a case needs a valid beginning, it takes the start and open
// lines from here.
TEST(BusTraceTest, AMalformedTraceIsRefusedNamingTheLine) {
    const std::string start = R"({"t":5,"event":"start","format":1,"interfaces":[]})";
    const std::string open = R"({"t":6,"event":"open","path":"p","device":1})";
    // 65 bytes at two digits each. One digit added makes 131, and a g in place of the first keeps
    // the length but is no hex digit, so length and digits are tried apart.
    const std::string hex(130, 'a');
    // An enumerate line of one interface, its object ending with more.
    const auto interface = [](const std::string& more) {
        // more goes straight after the pid value, so a non-empty one has to bring its own leading
        // comma.
        return R"({"t":7,"event":"enumerate","interfaces":[{"path":"a","identity":"b",)"
               R"("vid":"0001","pid":"0002")" +
               more + "}]}";
    };
    const auto out = [&](int frame, const std::string& report) {
        return R"({"t":7,"event":"out","device":1,"frame":)" + std::to_string(frame) +
               R"(,"report":")" + report + "\"}";
    };
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"\n\n", "empty: no start line"},
        {open, "line 1: the first line is not a start line"},
        {start + "\n" + start, "line 2: a second start line"},
        {R"({"t":0,"event":"start","format":2,"interfaces":[]})", "line 1: format 2 is not 1"},
        {start + "\n\n" + R"({"t":4,"event":"enumerate","interfaces":[]})",
         "line 3: \"t\" goes back in time"},
        {start + "\n" + out(1, hex), "line 2: device 1 was never opened"},
        {start + "\n" + open + "\n" + out(2, hex), "line 3: frame 2 is not the next frame, 1"},
        {start + "\n" + open + "\n" + out(1, hex + "0"), "line 3: \"report\" is not 130 hex"},
        {start + "\n" + open + "\n" + out(1, "g" + hex.substr(1)), "line 3: \"report\" is not"},
        {start + "\n" + R"({"t":7,"event":"open","path":"p","device":2})",
         "line 2: device 2 is not the next device, 1"},
        {start + "\n" + R"({"t":7,"event":"jump"})", "line 2: unknown event \"jump\""},
        {start + "\n" + R"({"t":7,"event":"close","device":1,"extra":0})",
         "line 2: unknown key \"extra\" in a close line"},
        {start + "\n" + R"({"t":-1,"event":"enumerate","interfaces":[]})",
         "line 2: \"t\" is not a whole number"},
        {start + "\n" + R"({"t":1.5,"event":"enumerate","interfaces":[]})",
         "line 2: \"t\" is not a whole number"},
        {start + "\n" + R"({"t":1000000000001,"event":"enumerate","interfaces":[]})",
         "line 2: \"t\" is out of range"},
        {start + "\n" + open + "\n" + R"({"t":7,"event":"read_end","device":1,"status":"ok"})",
         "line 3: \"status\" is not one of"},
        {start + "\n" + R"({"t":7,"event":"enumerate","interfaces":[[[[]]]]})",
         "line 2: nesting deeper than 3 levels"},
        {start + "\n" +
             R"({"t":7,"event":"enumerate","interfaces":[{"path":"a","identity":"b","vid":"12345","pid":"0001"}]})",
         "line 2: \"vid\" is not 4 hex digits"},
        {start + "\n" + R"({"t":7,"event":"arrival","path":")" + std::string(4097, 'a') +
             R"(","identity":""})",
         "line 2: \"path\" is longer than 4096 bytes"},
        {start + "\n" + interface(R"(,"serial":7)"), "line 2: \"serial\" is not a string"},
        // The cap holds for the serial as kept, written out: 1100 controls take 4400 bytes.
        {start + "\n" + interface(R"(,"serial":")" + Repeat("\\u0001", 1100) + "\""),
         "line 2: \"serial\" is longer than 4096 bytes"},
        {start + "\n" + interface(R"(,"name":"VD0042")"), "line 2: an interface is not an object"},
        {start + "\n" + interface(R"(,"serial":"VD0042","name":"x")"),
         "line 2: an interface is not an object"},
        {start + "\n" + std::string(kMaxTraceLineBytes + 1, ' '), "line 2: longer than 65536"},
        {start + "\n[1]", "line 2: a line is a JSON object"},
        {start + "\n{\"t\":", "line 2: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 200));
        std::string error;
        EXPECT_FALSE(ParseTrace(c.text, error).has_value());
        EXPECT_THAT(error, ::testing::StartsWith(c.error));
    }
}

// Each line is on disk as soon as it happens: a run that dies leaves its trace.
TEST(BusTraceTest, TheTracingBusFlushesEveryLine) {
    // Declared first and so destroyed last, after the bus and the stream that use the file in it.
    test::TempDir dir;
    const std::string path = (dir.path() / "trace.jsonl").string();
    sim::SimulatedModule module;
    sim::SimulatedBus inner;
    inner.AddModule("port", 0xF0E1, 0x5A01, module);
    platform::RegularFile file = platform::CreateRegularFile(path, platform::Existing::Refuse);
    ASSERT_TRUE(file.file);
    TracingBus bus(inner, std::move(file.file));
    // The path is asked of the inner bus, but the open goes through the tracing bus, so that it
    // leaves a line.
    const auto device = bus.Open(inner.NodePath("port")).device;
    ASSERT_TRUE(device);
    const Report query = BuildReportFrame(VersionQueryPayload(), false);
    ASSERT_EQ(device->Write(query).status, IoStatus::Ok);

    // Read while the bus and the device are still alive, so the lines found here were not written
    // out by their destruction.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    const auto trace = ParseTrace(text.str(), error);
    ASSERT_TRUE(trace.has_value()) << error << text.str();
    // Start, open and out: the start line comes without a call for it here, and the write that
    // ended Ok adds no result line.
    ASSERT_EQ(trace->size(), 3u);
    EXPECT_EQ((*trace)[1].kind, Kind::Open);
    EXPECT_EQ((*trace)[2].kind, Kind::Out);
    EXPECT_EQ((*trace)[2].report, query);
    EXPECT_FALSE(bus.WriteError().has_value());
}

}  // namespace
}  // namespace verdanthos::link
