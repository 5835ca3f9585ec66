// Identities on the Linux backend, from the kernel's words to what the connection matches
// removals and arrivals on: one per interface, kept when the module restarts on its port.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bus/hidraw/hidraw_bus.h"
#include "bus/hidraw/hidraw_bus_options.h"
#include "bus/hidraw/udev_parse.h"
#include "link/device_connection.h"
#include "support/recording_views.h"

namespace verdanthos::link {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;
const std::string kConnected = "Device Connected.";
const std::string kDisconnected = "Device Disconnected.";

// The hid parents' uevents: the module's two USB interfaces, and the module and a keyboard
// over Bluetooth on one adapter.
constexpr std::string_view kModuleInterface0 =
    "HID_ID=0003:0000F0E1:00005A01\nHID_PHYS=usb-0000:00:14.0-1.2/input0\nHID_UNIQ=\n";
constexpr std::string_view kModuleInterface1 =
    "HID_ID=0003:0000F0E1:00005A01\nHID_PHYS=usb-0000:00:14.0-1.2/input1\nHID_UNIQ=\n";
constexpr std::string_view kBluetoothModule =
    "HID_ID=0005:0000F0E1:00005A01\nHID_PHYS=9c:b6:d0:12:34:56\nHID_UNIQ=34:88:5d:00:00:01\n";
constexpr std::string_view kBluetoothKeyboard =
    "HID_ID=0005:0000046D:0000B342\nHID_PHYS=9c:b6:d0:12:34:56\nHID_UNIQ=34:88:5d:aa:bb:cc\n";

// One hidraw node as the kernel shows it. The nodes do not exist: opens fail, which the
// connection survives, and nothing here is about reports.
struct Node {
    std::string devnode;
    std::string_view uevent;
};

Node At(int number, std::string_view uevent) {
    return {"/nonexistent/hidraw" + std::to_string(number), uevent};
}

// The nodes present, read by the bus's polling as it would read sysfs.
class KernelNodes {
public:
    void Set(std::vector<Node> nodes) {
        std::lock_guard lock(mutex_);
        nodes_ = std::move(nodes);
    }
    std::vector<HidInterfaceInfo> Enumerate() {
        std::lock_guard lock(mutex_);
        std::vector<HidInterfaceInfo> found;
        for (const Node& node : nodes_) {
            if (auto info = MakeInterfaceInfo(node.devnode, ParseUevent(node.uevent), "", "")) {
                found.push_back(std::move(*info));
            }
        }
        return found;
    }

private:
    std::mutex mutex_;
    std::vector<Node> nodes_;
};

class EventQueue {
public:
    void Add(const DeviceEvent& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    // The next event, or nothing after a few seconds.
    std::optional<DeviceEvent> Next() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 5s, [&] { return !events_.empty(); })) {
            return std::nullopt;
        }
        DeviceEvent event = events_.front();
        events_.pop_front();
        return event;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<DeviceEvent> events_;
};

// The nodes change; the connection hears of it as the session would have it.
struct Step {
    std::vector<Node> present;  // once the change is done
    std::size_t events;         // removals and arrivals it makes
    std::size_t disconnected;   // "Device Disconnected." lines it must give
    std::size_t connected;      // "Device Connected." lines: scans that found the module
    bool stillConnected;
};

struct IdentityCase {
    const char* name;
    std::vector<Node> atScan;  // what the scan finds, the module among it
    std::vector<Step> steps;
};

TEST(HidrawIdentity, EachInterfaceIsMatchedOnItsOwnAndKeptAcrossARestart) {
    const IdentityCase cases[] = {
        {"a module with two interfaces is unplugged and plugged back",
         {At(0, kModuleInterface0), At(1, kModuleInterface1)},
         {{{}, 2, 1, 0, false},
          {{At(2, kModuleInterface0), At(3, kModuleInterface1)}, 2, 0, 1, true}}},
        {"the module restarts on its port under a new node",
         {At(0, kModuleInterface0)},
         {{{}, 1, 1, 0, false}, {{At(4, kModuleInterface0)}, 1, 0, 1, true}}},
        {"another Bluetooth device on the adapter leaves",
         {At(0, kBluetoothModule), At(1, kBluetoothKeyboard)},
         {{{At(0, kBluetoothModule)}, 1, 0, 0, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KernelNodes nodes;
        nodes.Set(c.atScan);
        HidrawBusOptions options;
        options.hotplug = HidrawBusOptions::Hotplug::Polling;
        options.pollInterval = 5ms;
        options.enumerate = [&nodes] { return nodes.Enumerate(); };
        HidrawBus bus(options);

        LinkState link(10ms);  // the opens fail: nothing will answer
        test::RecordingLog log;
        FixedIdentifiers ids({kVid, kPid, 0x100});
        ReportTransport transport(link, log);
        transport.Start();
        DeviceConnection connection(bus, link, transport, log, ids);
        EventQueue events;
        Subscription subscription = bus.Subscribe([&](const DeviceEvent& e) { events.Add(e); });
        connection.ScanForDevice();
        ASSERT_TRUE(link.Connected());

        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            SCOPED_TRACE("step " + std::to_string(s));
            const Step& step = c.steps[s];
            const std::size_t disconnectedBefore = log.Count(kDisconnected);
            const std::size_t connectedBefore = log.Count(kConnected);
            nodes.Set(step.present);
            for (std::size_t i = 0; i < step.events; ++i) {
                auto event = events.Next();
                ASSERT_TRUE(event.has_value()) << "event " << i << " never came";
                connection.OnDeviceChange(*event);
            }
            EXPECT_EQ(log.Count(kDisconnected) - disconnectedBefore, step.disconnected);
            EXPECT_EQ(log.Count(kConnected) - connectedBefore, step.connected);
            EXPECT_EQ(link.Connected(), step.stillConnected);
        }
        subscription.Reset();
        connection.CloseDevice();
    }
}

}  // namespace
}  // namespace verdanthos::link
