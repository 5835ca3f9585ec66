// One update at a time per module: two sessions on one simulated module.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "session/session.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "support/recording_bus.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "update/messages.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;
constexpr const char* kPort = "usb-1";

// What one session told: its log, its outcomes (awaiting restart included).
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;
    std::vector<UpdateOutcome> outcomes;

    session::SessionEvents Events() {
        session::SessionEvents events;
        events.log = [this](const session::LogEvent& event) {
            std::lock_guard lock(mutex);
            log.push_back(event.text);
        };
        events.finished = [this](UpdateOutcome outcome) {
            std::lock_guard lock(mutex);
            outcomes.push_back(outcome);
            changed.notify_all();
        };
        return events;
    }
    // The first outcome other than awaiting the restart, waited for with a bound.
    std::optional<UpdateOutcome> Final() {
        std::unique_lock lock(mutex);
        const auto final = [&] {
            return std::find_if(outcomes.begin(), outcomes.end(), [](UpdateOutcome o) {
                return o != UpdateOutcome::AwaitingRestart;
            });
        };
        changed.wait_for(lock, 20s, [&] { return final() != outcomes.end(); });
        const auto found = final();
        return found == outcomes.end() ? std::nullopt : std::optional(*found);
    }
    bool Logged(const std::string& text) {
        std::lock_guard lock(mutex);
        return std::find(log.begin(), log.end(), text) != log.end();
    }
};

// A second updater, through a bus of its own in front of the shared one so that what it
// writes is seen apart: starts, updates, and ends.
struct SecondTry {
    std::optional<UpdateOutcome> outcome;
    std::vector<Report> written;
    bool loggedHeld = false;
};

SecondTry TrySecondUpdate(link::HidBus& shared, const std::string& path) {
    test::RecordingBus bus(shared);
    Heard heard;
    link::FixedIdentifiers ids({kVid, kPid, 0x100});
    SecondTry result;
    {
        session::Session session(bus, ids, heard.Events());
        session.Start();
        session.ChooseFile(path, "Verdanthos_fw.led");
        session.Update();
        result.outcome = heard.Final();
        session.WaitIdle(5s);
    }
    result.written = bus.Written();
    result.loggedHeld = heard.Logged(std::string(msg::kHeldByAnotherUpdate) + kPort +
                                     std::string(msg::kHeldByAnotherUpdateEnd));
    return result;
}

TEST(UpdateClaim, SecondUpdaterIsRefusedAndTheFirstEndsAsAlone) {
    enum class When { FirstRecord, Resuming };
    struct Case {
        const char* name;
        bool startInLoader;
        When when;               // when the second updater tries
        bool stopFirst;          // the first is asked to stop just after
        sim::FaultPlan faults;   // the module's own faults
        UpdateOutcome expected;  // of the first
    };
    sim::FaultPlan rejects;
    rejects.recordAnswers[1] = std::vector<sim::RecordAnswer>(5, sim::RecordAnswer::Status(0x20));
    sim::FaultPlan declaresComplete;
    declaresComplete.recordAnswers[1] = {sim::RecordAnswer::Status(0x77)};
    const Case cases[] = {
        {"completes", true, When::FirstRecord, false, {}, UpdateOutcome::Completed},
        {"completes after its restart", false, When::Resuming, false, {}, UpdateOutcome::Completed},
        {"rejected", true, When::FirstRecord, false, rejects, UpdateOutcome::Rejected},
        {"declared complete by the module", true, When::FirstRecord, false, declaresComplete,
         UpdateOutcome::DeviceCompleted},
        {"interrupted", true, When::FirstRecord, true, {}, UpdateOutcome::Interrupted},
    };
    test::TempDir dir;
    const std::vector<std::uint8_t> image = sim::MakeImageOfSize(3000, 300);
    const std::string path = dir.Write("Verdanthos_fw.led", sim::ToUpdateText(image));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::FaultPlan plan = c.faults;
        plan.startInLoader = c.startInLoader;
        plan.restartDelay = 20ms;
        sim::SimulatedModule module(plan);
        sim::SimulatedBus bus;
        bus.AddModule(kPort, kVid, kPid, module);

        std::optional<SecondTry> second;
        bool heldDuringRestart = false;
        Heard heard;
        session::SessionEvents events = heard.Events();
        std::unique_ptr<session::Session> first;
        // The second updater runs on the first's session thread, between two of its steps:
        // exactly there, whatever the machine's speed.
        const auto trySecond = [&] {
            if (!second) {
                second = TrySecondUpdate(bus, path);
                if (c.stopFirst) {
                    first->RequestStop();
                }
            }
        };
        events.record = [&](const RecordAttempt& record) {
            if (c.when == When::FirstRecord && record.number == 1) {
                trySecond();
            }
        };
        events.stage = [&](UpdateStage stage) {
            if (stage == UpdateStage::AwaitingRestart) {
                heldDuringRestart = bus.ClaimUpdate(kPort).claim == nullptr;
            }
            if (c.when == When::Resuming && stage == UpdateStage::Resuming) {
                trySecond();
            }
        };
        link::FixedIdentifiers ids({kVid, kPid, 0x100});
        first = std::make_unique<session::Session>(bus, ids, events);
        first->Start();
        first->ChooseFile(path, "Verdanthos_fw.led");
        first->Update();
        EXPECT_EQ(heard.Final(), c.expected);
        ASSERT_TRUE(first->WaitIdle(5s));

        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->outcome, UpdateOutcome::Busy);
        EXPECT_TRUE(second->written.empty()) << second->written.size() << " reports";
        EXPECT_TRUE(second->loggedHeld);
        if (!c.startInLoader) {
            EXPECT_TRUE(heldDuringRestart);
        }
        if (c.expected == UpdateOutcome::Completed) {
            EXPECT_EQ(module.Flash(), image);
        }
        // Whatever the ending, the module is free again, the first session still there.
        EXPECT_NE(bus.ClaimUpdate(kPort).claim, nullptr);
        first.reset();
    }
}

// A session that only holds the module open (a window after its start-up scan) does not
// keep another from updating it.
TEST(UpdateClaim, AnIdleSessionDoesNotHoldTheModule) {
    test::TempDir dir;
    const std::vector<std::uint8_t> image = sim::MakeImageOfSize(600, 300);
    const std::string path = dir.Write("Verdanthos_fw.led", sim::ToUpdateText(image));
    sim::FaultPlan plan;
    plan.restartDelay = 20ms;
    sim::SimulatedModule module(plan);
    sim::SimulatedBus bus;
    bus.AddModule(kPort, kVid, kPid, module);
    link::FixedIdentifiers ids({kVid, kPid, 0x100});

    Heard idleHeard;
    session::Session idle(bus, ids, idleHeard.Events());
    idle.Start();
    ASSERT_TRUE(idle.WaitIdle(5s));
    ASSERT_TRUE(idleHeard.Logged(std::string(msg::kFound)));

    Heard heard;
    session::Session updater(bus, ids, heard.Events());
    updater.Start();
    updater.ChooseFile(path, "Verdanthos_fw.led");
    updater.Update();
    EXPECT_EQ(heard.Final(), UpdateOutcome::Completed);
    EXPECT_EQ(module.Flash(), image);
}

// A front-end that gives up waiting for the restart and ends its session lets the module go.
TEST(UpdateClaim, GivingUpDuringTheRestartLetsTheModuleGo) {
    test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(600, 300)));
    sim::FaultPlan plan;
    plan.restartDelay = 1h;  // never back while the test runs
    sim::SimulatedModule module(plan);
    sim::SimulatedBus bus;
    bus.AddModule(kPort, kVid, kPid, module);
    link::FixedIdentifiers ids({kVid, kPid, 0x100});
    {
        Heard heard;
        session::Session session(bus, ids, heard.Events());
        session.Start();
        session.ChooseFile(path, "Verdanthos_fw.led");
        session.Update();
        ASSERT_TRUE(session.WaitIdle(5s));
        std::lock_guard lock(heard.mutex);
        ASSERT_EQ(heard.outcomes, std::vector{UpdateOutcome::AwaitingRestart});
        EXPECT_EQ(bus.ClaimUpdate(kPort).claim, nullptr);
    }
    EXPECT_NE(bus.ClaimUpdate(kPort).claim, nullptr);
}

}  // namespace
}  // namespace verdanthos
