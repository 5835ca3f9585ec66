// The connection state table: scans, removal and arrival, and the restart into the loader.
#include "link/device_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "platform/platform.h"
#include "sim/simulated_bus.h"
#include "support/recording_views.h"
#include "support/wait.h"
#include "update/send_command.h"

namespace verdanthos {
namespace {

using test::Eventually;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;
const std::string kConnected = "Device Connected.";
const std::string kDisconnected = "Device Disconnected.";
const std::string kFound = "Found the Verdanthos-USB Device.";
const std::string kNoResponse = "Error: The update device has no response!";

class ConnectionTest : public ::testing::Test {
protected:
    explicit ConnectionTest(std::chrono::milliseconds replyDeadline = link::kReplyDeadline)
        : link_(replyDeadline) {}
    void SetUp() override {
        transport_.Start();
        connection_.runUpdate = [this] { ++resumed_; };
        subscription_ = bus_.Subscribe([this](const link::DeviceEvent& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        });
    }
    void TearDown() override {
        subscription_.Reset();
        connection_.CloseDevice();
    }
    // Hands the bus's events to the connection, as the session thread does, until
    // `count` of them have been applied.
    void ApplyEvents(std::size_t count, bool apply = true) {
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(Eventually([&] {
                std::lock_guard lock(mutex_);
                return !events_.empty();
            })) << "event "
                << i << " never came";
            link::DeviceEvent event;
            {
                std::lock_guard lock(mutex_);
                event = events_.front();
                events_.pop_front();
            }
            if (apply) {
                connection_.OnDeviceChange(event);
            }
        }
    }
    // Plugs the module in before the test starts; its arrival is not part of the test.
    void PlugModule() {
        bus_.AddModule("usb-1", kVid, kPid, module_);
        ApplyEvents(1, false);
    }

    sim::SimulatedModule module_{[] {
        sim::FaultPlan plan;
        plan.restartDelay = std::chrono::milliseconds(5);
        return plan;
    }()};
    sim::SimulatedBus bus_;
    link::LinkState link_;
    test::RecordingLog log_;
    link::FixedIdentifiers ids_{{kVid, kPid, 0x100}};
    link::ReportTransport transport_{link_, log_};
    link::DeviceConnection connection_{bus_, link_, transport_, log_, ids_};
    int resumed_ = 0;
    link::Subscription subscription_;
    std::mutex mutex_;
    std::deque<link::DeviceEvent> events_;
};

TEST_F(ConnectionTest, ScanOutcomes) {
    struct Case {
        const char* name;
        bool present;
        bool silent;
        std::uint32_t vid;
        std::vector<std::string> log;
        bool connected;
    };
    const Case cases[] = {
        {"answers", true, false, kVid, {kConnected, kFound}, true},
        {"silent stays connected", true, true, kVid, {kConnected, kNoResponse}, true},
        {"absent", false, false, kVid, {kDisconnected}, false},
        {"id above 16 bits matches nothing", true, false, 0x1F0E1, {kDisconnected}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::FaultPlan plan;
        plan.silentVersionQuery = c.silent;
        sim::SimulatedModule module(plan);
        sim::SimulatedBus bus;
        bus.AddOtherDevice("usb-other", 0x1234, 0x0001);
        bus.AddModule("usb-1", kVid, kPid, module, c.present);
        link::LinkState link(std::chrono::milliseconds(50));
        test::RecordingLog log;
        link::FixedIdentifiers ids({c.vid, kPid, 0x100});
        link::ReportTransport transport(link, log);
        transport.Start();
        link::DeviceConnection connection(bus, link, transport, log, ids);
        connection.ScanForDevice();
        EXPECT_THAT(log.Messages(), ElementsAreArray(c.log));
        EXPECT_EQ(link.Connected(), c.connected);
        connection.CloseDevice();
    }
}

TEST_F(ConnectionTest, UnplugClosesOnceAndReplugScansAgain) {
    PlugModule();
    connection_.ScanForDevice();
    ASSERT_TRUE(link_.Connected());
    log_.Clear();

    bus_.Unplug("usb-1");
    ApplyEvents(1);
    EXPECT_THAT(log_.Messages(), ElementsAre(kDisconnected));
    EXPECT_FALSE(link_.Connected());
    EXPECT_FALSE(transport_.Attached());

    bus_.Plug("usb-1");  // comes back under a new node: the identity still matches
    ApplyEvents(1);
    EXPECT_THAT(log_.Messages(), ElementsAre(kDisconnected, kConnected, kFound));
    EXPECT_TRUE(link_.Connected());
}

TEST_F(ConnectionTest, RemovalWhileNotConnectedOnlyLogs) {
    PlugModule();
    connection_.ScanForDevice();
    connection_.CloseDevice();
    log_.Clear();
    bus_.Unplug("usb-1");
    ApplyEvents(1);
    EXPECT_THAT(log_.Messages(), ElementsAre(kDisconnected));
    EXPECT_FALSE(link_.Connected());
}

TEST_F(ConnectionTest, AwaitedRestartIsSilentAndResumesTheUpdate) {
    PlugModule();
    connection_.ScanForDevice();
    const std::string firmwareNode = bus_.NodePath("usb-1");
    // The update asked for the restart, closed the device and waits for the loader.
    connection_.CloseDevice();
    link_.SetAwaitRestart(true);
    log_.Clear();
    bus_.Unplug("usb-1");
    module_.EnterLoader();
    bus_.Plug("usb-1");
    ApplyEvents(2);  // removal, then arrival under a new node
    EXPECT_NE(bus_.NodePath("usb-1"), firmwareNode);
    EXPECT_TRUE(log_.Messages().empty());
    EXPECT_EQ(resumed_, 1);
    EXPECT_FALSE(link_.AwaitRestart());
    EXPECT_TRUE(link_.Connected());
}

// The firmware's last write may never complete once its handle is gone: the loader's
// first exchange must not be refused as "still sending".
TEST_F(ConnectionTest, AWriteLeftInFlightBeforeTheRestartDoesNotBlockTheLoader) {
    PlugModule();
    connection_.ScanForDevice();
    link_.BeginWrite();  // never ends: the old handle closes under it
    connection_.CloseDevice();
    link_.SetAwaitRestart(true);
    bool answered = false;
    connection_.runUpdate = [&] {
        answered = SendCommand(link_, transport_, VersionQueryPayload(), false);
    };
    log_.Clear();
    bus_.Unplug("usb-1");
    module_.EnterLoader();
    bus_.Plug("usb-1");
    ApplyEvents(2);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(log_.Messages().empty());
}

TEST_F(ConnectionTest, AwaitedRestartWithoutAMatchKeepsWaiting) {
    PlugModule();
    connection_.ScanForDevice();
    connection_.CloseDevice();
    link_.SetAwaitRestart(true);
    log_.Clear();
    // The identity comes back, but answers to other identifiers (a different loader).
    ids_ = link::FixedIdentifiers({kVid, 0x0BAD, 0x100});
    bus_.Unplug("usb-1");
    bus_.Plug("usb-1");
    ApplyEvents(2);
    EXPECT_THAT(log_.Messages(), ElementsAre(kDisconnected));
    EXPECT_TRUE(link_.AwaitRestart());
    EXPECT_EQ(resumed_, 0);
}

TEST_F(ConnectionTest, AMatchingDeviceOnAnotherPortStartsNoScan) {
    PlugModule();
    connection_.ScanForDevice();
    log_.Clear();
    sim::SimulatedModule second;
    bus_.AddModule("usb-2", kVid, kPid, second);
    ApplyEvents(1);
    EXPECT_TRUE(log_.Messages().empty());
}

TEST_F(ConnectionTest, ScanWhileOpenClosesTheOldHandlesFirst) {
    PlugModule();
    connection_.ScanForDevice();
    ASSERT_TRUE(transport_.Attached());
    connection_.ScanForDevice();
    EXPECT_TRUE(link_.Connected());
    EXPECT_THAT(log_.Messages(), ElementsAre(kConnected, kFound, kConnected, kFound));
}

// Nothing will answer the frames sent to a device that did not open: they wait briefly.
class UnopenableConnectionTest : public ConnectionTest {
protected:
    UnopenableConnectionTest() : ConnectionTest(std::chrono::milliseconds(20)) {}
};

TEST_F(UnopenableConnectionTest, AnUnopenableDeviceIsNamedWithTheFix) {
    PlugModule();
    bus_.SetOpenError("usb-1", platform::AccessDeniedError());
    connection_.ScanForDevice();
    const auto log = log_.Messages();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], kConnected);
    EXPECT_EQ(log[1], "Cannot open " + bus_.NodePath("usb-1") + ": " +
                          platform::OsErrorText(platform::AccessDeniedError()) +
                          "; the simulated port refuses access");
    EXPECT_EQ(log_.Count("无效的写报告句柄，可能是打开设备时失败"), 1u);
    EXPECT_EQ(log_.Count(kNoResponse), 1u);
}

// What --device and a pinned session take: an identity (in any case), a node, or a serial
// behind its prefix, matched exactly and never when the interface has none.
TEST(NamesInterfaceTest, AnIdentityANodeOrASerial) {
    const link::HidInterfaceInfo withSerial{"/dev/hidraw3", "usb-1.2/input0", kVid, kPid, "VD0042"};
    const link::HidInterfaceInfo without{"/dev/hidraw4", "usb-1.3/input0", kVid, kPid, ""};
    const struct {
        const char* name;
        bool namesWithSerial;
        bool namesWithout;
    } cases[] = {
        {"usb-1.2/input0", true, false},
        {"USB-1.2/INPUT0", true, false},
        {"/dev/hidraw4", false, true},
        {"serial:VD0042", true, false},
        {"serial:vd0042", false, false},  // a serial is the device's text, case and all
        {"serial:VD004", false, false},
        {"serial:VD00420", false, false},
        {"VD0042", false, false},  // without the prefix: an identity or node
        {"serial:", false, false},
        {"serial:usb-1.2/input0", false, false},  // with it: a serial only
        {"serial:/dev/hidraw4", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(link::NamesInterface(c.name, withSerial), c.namesWithSerial);
        EXPECT_EQ(link::NamesInterface(c.name, without), c.namesWithout);
    }
}

}  // namespace
}  // namespace verdanthos
