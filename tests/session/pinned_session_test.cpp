// A session kept to one of several modules on the bus, named by identity, node or serial.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "session/session.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;

// Two modules in their running firmware, so that each update goes through a restart, which
// gives the updated one a new node.
struct TwoModules {
    TwoModules() {
        sim::FaultPlan plan;
        plan.restartDelay = 20ms;
        first = std::make_unique<sim::SimulatedModule>(plan);
        second = std::make_unique<sim::SimulatedModule>(plan);
        bus = std::make_unique<sim::SimulatedBus>();
        bus->AddModule("usb-1", kVid, kPid, *first);
        bus->AddModule("usb-2", kVid, kPid, *second);
        // The second one's loader gives another serial, the first one's none: a session
        // that followed a serial rather than the port would lose either after its restart.
        bus->SetSerials("usb-1", "VD0001", "");
        bus->SetSerials("usb-2", "VD0002", "BOOT");
    }
    std::unique_ptr<sim::SimulatedModule> first;
    std::unique_ptr<sim::SimulatedModule> second;
    std::unique_ptr<sim::SimulatedBus> bus;  // declared last: goes first
};

TEST(PinnedSession, UpdatesOnlyTheNamedModuleAndFollowsItThroughItsRestart) {
    struct Case {
        const char* name;
        std::string pin;  // "node of usb-2": the node it had before the update
        bool second;      // the second module is the one updated
    };
    const Case cases[] = {
        {"no pin: the first match", "", false},
        {"the second by identity", "usb-2", true},
        {"the identity in other case", "USB-2", true},
        {"the second by its node", "node of usb-2", true},
        {"the first by its node", "node of usb-1", false},
        {"the second by its serial", "serial:VD0002", true},
        {"the first by its serial", "serial:VD0001", false},
    };
    test::TempDir dir;
    const std::vector<std::uint8_t> image = sim::MakeImageOfSize(3000, 300);
    const std::string path = dir.Write("Verdanthos_fw.led", sim::ToUpdateText(image));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoModules modules;
        const std::string pin = c.pin == "node of usb-2"   ? modules.bus->NodePath("usb-2")
                                : c.pin == "node of usb-1" ? modules.bus->NodePath("usb-1")
                                                           : c.pin;
        const std::string port = c.second ? "usb-2" : "usb-1";
        const std::string nodeBefore = modules.bus->NodePath(port);

        std::mutex mutex;
        std::optional<UpdateOutcome> outcome;
        session::SessionEvents events;
        events.finished = [&](UpdateOutcome o) {
            std::lock_guard lock(mutex);
            if (o != UpdateOutcome::AwaitingRestart) {
                outcome = o;
            }
        };
        link::FixedIdentifiers ids({kVid, kPid, 0x100});
        {
            session::Session session(*modules.bus, ids, events);
            if (!pin.empty()) {
                session.PinDevice(pin);
            }
            session.Start();
            session.ChooseFile(path, "Verdanthos_fw.led");
            session.Update();
            ASSERT_TRUE(test::Eventually([&] {
                std::lock_guard lock(mutex);
                return outcome.has_value();
            }));
            EXPECT_EQ(outcome, UpdateOutcome::Completed);
            ASSERT_TRUE(session.WaitIdle(5s));
        }
        const sim::SimulatedModule& updated = c.second ? *modules.second : *modules.first;
        const sim::SimulatedModule& other = c.second ? *modules.first : *modules.second;
        EXPECT_EQ(updated.Flash(), image);
        EXPECT_EQ(updated.mode(), sim::SimulatedModule::Mode::Loader);
        EXPECT_NE(modules.bus->NodePath(port), nodeBefore);  // it came back elsewhere
        EXPECT_EQ(modules.bus->Arrivals(port), 2u);
        // Its loader gave another serial than the one it may have been named by.
        for (const auto& info : modules.bus->Enumerate()) {
            if (info.identity == port) {
                EXPECT_EQ(info.serial, c.second ? "BOOT" : "");
            }
        }
        // The other one was not even asked for its version.
        EXPECT_EQ(other.VersionQueries(), 0u);
        EXPECT_TRUE(other.Flash().empty());
        EXPECT_EQ(other.mode(), sim::SimulatedModule::Mode::Firmware);
    }
}

}  // namespace
}  // namespace verdanthos
