// The station over the simulated bus: modules plugged in as a bench does, each updated once
// per plug, faults that stop nothing, both interrupts, a changed file, and the exit rule.
#include "cli/station/station.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "cli/exit_codes.h"
#include "station_harness.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using test::StationHarness;
using ::testing::HasSubstr;

std::set<std::string> Identities(const std::vector<cli::ModuleRunResult>& results) {
    std::set<std::string> out;
    for (const auto& r : results) {
        out.insert(r.identity);
    }
    return out;
}

TEST(Station, ModulesArrivingOneAfterAnotherAndAtOnceAreEachUpdatedOnce) {
    StationHarness h;
    sim::SimulatedModule& a = h.AddModule("port-a");
    sim::SimulatedModule& b = h.AddModule("port-b", StationHarness::Quick(), false);
    sim::SimulatedModule& c = h.AddModule("port-c", StationHarness::Quick(), false);
    sim::SimulatedModule& d = h.AddModule("port-d", StationHarness::Quick(), false);
    h.bus().AddOtherDevice("port-x", 0x1209, 0x0001);  // never touched
    h.bus().SchedulePlugs("port-b", {{50ms, sim::PlugStep::Kind::In}});
    h.bus().SchedulePlugs("port-c", {{50ms, sim::PlugStep::Kind::In}});
    h.bus().SchedulePlugs("port-d", {{400ms, sim::PlugStep::Kind::In}});
    h.Start();
    ASSERT_TRUE(h.WaitResults(4));
    // They stay plugged: a station that took a module still there for a new one would
    // have started a run of it by now, and the first interrupt lets it finish.
    ASSERT_TRUE(h.bus().WaitEventsDelivered(5s));
    EXPECT_EQ(h.Finish(), cli::kExitOk) << h.Text();

    const auto results = h.view().Results();
    EXPECT_EQ(results.size(), 4u) << h.Text();
    EXPECT_EQ(h.view().Started().size(), 4u);
    EXPECT_EQ(Identities(results), (std::set<std::string>{"port-a", "port-b", "port-c", "port-d"}));
    for (const auto& r : results) {
        SCOPED_TRACE(r.identity);
        EXPECT_EQ(r.exitCode, cli::kExitOk);
        EXPECT_EQ(r.reason, "completed");
        EXPECT_EQ(r.serial, "SN-" + r.identity);
        EXPECT_EQ(r.bytes, h.image().size());
    }
    for (const sim::SimulatedModule* m : {&a, &b, &c, &d}) {
        EXPECT_EQ(m->Flash(), h.image());
    }
    EXPECT_EQ(h.view().Summary().updated, 4u);
    EXPECT_THAT(h.Text(), HasSubstr("station: 4 runs, 4 updated, 0 not updated; exit 0"));
}

// A backend that reports a module twice gives no second run: the plug has had its run.
TEST(Station, AModuleThatStaysPluggedIsNotUpdatedAgainWhateverTheBusRepeats) {
    StationHarness h;
    h.AddModule("port-a");
    h.AddModule("port-b");
    h.Start();
    ASSERT_TRUE(h.WaitResults(2));
    const std::string node = h.bus().NodePath("port-a");
    h.echo().Echo({link::DeviceEvent::Kind::Arrival, node, "port-a"});
    // The station takes events in order: once it has seen this one, it has seen the echo.
    h.bus().Unplug("port-b");
    ASSERT_TRUE(test::Eventually([&] { return h.view().LeftCount() == 1; }));
    EXPECT_EQ(h.Finish(), cli::kExitOk);
    EXPECT_EQ(h.view().Started().size(), 2u);
    EXPECT_EQ(h.view().Results().size(), 2u);
}

// Windows names an interface in its notices in a case of its own: the same port still.
TEST(Station, ARemovalAndArrivalNamingThePortInAnotherCaseAreThatPorts) {
    StationHarness h;
    h.AddModule("port-a");
    h.Start();
    ASSERT_TRUE(h.WaitResults(1));
    const std::string node = h.bus().NodePath("port-a");
    h.echo().Echo({link::DeviceEvent::Kind::Removal, node, "PORT-A"});
    ASSERT_TRUE(test::Eventually([&] { return h.view().LeftCount() == 1; }));
    h.echo().Echo({link::DeviceEvent::Kind::Arrival, node, "Port-A"});
    ASSERT_TRUE(h.WaitResults(2));
    EXPECT_EQ(h.Finish(), cli::kExitOk);
    for (const auto& r : h.view().Results()) {
        EXPECT_EQ(r.identity, "port-a");  // as the bus lists it
    }
    EXPECT_THAT(h.Text(), HasSubstr("[port-a] waiting"));
}

// Pulled out after its update and plugged back: a new plug, so a new run, unless the
// station keeps to one update per serial.
TEST(Station, APlugBackIsUpdatedAgainUnlessItsSerialWasUpdatedAlready) {
    for (const bool oncePerSerial : {false, true}) {
        SCOPED_TRACE(oncePerSerial ? "--once-per-serial" : "every plug");
        StationHarness h;
        h.AddModule("port-a");
        h.Start(oncePerSerial);
        ASSERT_TRUE(h.WaitResults(1));
        h.bus().Unplug("port-a");
        ASSERT_TRUE(test::Eventually([&] { return h.view().LeftCount() == 1; }));
        h.bus().Plug("port-a");
        if (oncePerSerial) {
            ASSERT_TRUE(test::Eventually([&] { return h.view().SkippedCount() == 1; }));
        } else {
            ASSERT_TRUE(h.WaitResults(2));
        }
        EXPECT_EQ(h.Finish(), cli::kExitOk);
        EXPECT_EQ(h.view().Results().size(), oncePerSerial ? 1u : 2u);
        const auto results = h.view().Results();
        EXPECT_EQ(results[0].version, "Verdanthos_V1.00");
        EXPECT_EQ(results[0].loaderVersion, "Verdanthos_BL1.00");
        if (!oncePerSerial) {
            // Plugged back in its loader (the simulated module stays there after an update):
            // the answer it gives now, not the firmware's of the plug before.
            EXPECT_EQ(results[1].version, std::nullopt);
            EXPECT_EQ(results[1].loaderVersion, "Verdanthos_BL1.00");
        }
        EXPECT_EQ(h.view().SkippedCount(), oncePerSerial ? 1u : 0u);
        if (oncePerSerial) {
            EXPECT_THAT(h.Text(), HasSubstr("[port-a] skipped (SN-port-a was updated already)"));
        }
    }
}

// A station started again on its report takes up where the last one stopped.
TEST(Station, OncePerSerialSkipsASerialTheReportSaysWasUpdatedWithThisFile) {
    StationHarness h;
    h.AddModule("port-a");
    sim::SimulatedModule& b = h.AddModule("port-b");
    h.Start(true, {}, {"SN-port-a"});
    ASSERT_TRUE(h.WaitResults(1));
    ASSERT_TRUE(test::Eventually([&] { return h.view().SkippedCount() == 1; }));
    EXPECT_EQ(h.Finish(), cli::kExitOk);
    ASSERT_EQ(h.view().Results().size(), 1u);
    EXPECT_EQ(h.view().Results()[0].identity, "port-b");
    EXPECT_EQ(b.Flash(), h.image());
}

TEST(Station, UnpluggedMidDownloadIsUpdatedFromItsLoaderWhenItComesBack) {
    StationHarness h;
    sim::FaultPlan plan = StationHarness::Quick();
    plan.unplugAtDataFrame = 5;
    sim::SimulatedModule& module = h.AddModule("port-a", plan);
    h.Start();
    ASSERT_TRUE(h.WaitResults(1));
    const cli::ModuleRunResult first = h.view().Results()[0];
    EXPECT_EQ(first.reason, "module_left");
    EXPECT_EQ(first.exitCode, cli::kExitNoResponse);
    EXPECT_FALSE(h.bus().Present("port-a"));

    h.bus().PlugInLoader("port-a");
    ASSERT_TRUE(h.WaitResults(2));
    const cli::ModuleRunResult second = h.view().Results()[1];
    EXPECT_EQ(second.exitCode, cli::kExitOk) << second.detail;
    EXPECT_EQ(second.version, std::nullopt);  // it never ran its firmware this time
    EXPECT_EQ(module.Flash(), h.image());
    // One run was not updated: the station says so with its code.
    EXPECT_EQ(h.Finish(), cli::kExitNoResponse);
    EXPECT_THAT(h.Text(), HasSubstr("exit 5: the first run not updated (port-a, module_left)"));
}

TEST(Station, AFaultOfOneModuleStopsNeitherTheStationNorAnotherModule) {
    const auto plan = [](auto change) {
        sim::FaultPlan p = StationHarness::Quick();
        change(p);
        return p;
    };
    const struct {
        const char* name;
        sim::FaultPlan plan;
        int openError;
        const char* reason;
        int code;
    } cases[] = {
        {"refuses every record", plan([](sim::FaultPlan& p) {
             p.recordAnswers[0] =
                 std::vector<sim::RecordAnswer>(50, sim::RecordAnswer::Status(0x24));
         }),
         0, "record_refused", cli::kExitRefused},
        {"answers the handshake wrongly", plan([](sim::FaultPlan& p) { p.wrongEcho = true; }), 0,
         "wrong_answer", cli::kExitRefused},
        {"may not be opened", StationHarness::Quick(), platform::AccessDeniedError(),
         "permission_denied", cli::kExitCannotOpen},
        {"never answers", plan([](sim::FaultPlan& p) { p.silentVersionQuery = true; }), 0,
         "no_answer", cli::kExitNoResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationHarness h;
        h.AddModule("port-a", c.plan);
        sim::SimulatedModule& good = h.AddModule("port-b", StationHarness::Quick(), false);
        h.bus().SetOpenError("port-a", c.openError);
        h.Start();
        ASSERT_TRUE(h.WaitResults(1));
        h.bus().Plug("port-b");  // after the fault: the station goes on
        ASSERT_TRUE(h.WaitResults(2));
        EXPECT_EQ(h.Finish(), c.code) << h.Text();
        const auto results = h.view().Results();
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].identity, "port-a");
        EXPECT_EQ(results[0].reason, c.reason);
        EXPECT_EQ(results[0].exitCode, c.code);
        EXPECT_FALSE(results[0].detail.empty());
        EXPECT_EQ(results[1].exitCode, cli::kExitOk);
        EXPECT_EQ(good.Flash(), h.image());
    }
}

// Slow enough that a run is under way when the test interrupts it.
sim::FaultPlan Slow() {
    sim::FaultPlan plan = StationHarness::Quick();
    plan.replyDelay = 3ms;
    return plan;
}

TEST(Station, TheFirstInterruptStartsNoNewRunAndLetsTheOnesUnderWayFinish) {
    StationHarness h(sim::MakeImageOfSize(6000, 60));
    sim::SimulatedModule& a = h.AddModule("port-a", Slow());
    sim::SimulatedModule& b = h.AddModule("port-b", StationHarness::Quick(), false);
    h.Start();
    ASSERT_TRUE(test::Eventually([&] { return h.view().Moving("port-a") > 0; }));
    h.drain().Raise();
    h.bus().Plug("port-b");  // after the interrupt: not taken
    EXPECT_EQ(h.Join(), cli::kExitOk) << h.Text();
    EXPECT_EQ(h.view().DrainingUnderWay(), 1);
    ASSERT_EQ(h.view().Results().size(), 1u);
    EXPECT_EQ(h.view().Results()[0].exitCode, cli::kExitOk);
    EXPECT_EQ(a.Flash(), h.image());
    EXPECT_EQ(b.VersionQueries(), 0u);
    EXPECT_THAT(h.Text(), HasSubstr("stopping: no new updates; 1 under way finish"));
}

TEST(Station, TheSecondInterruptEndsEveryRunAndEachSaysWhereItsModuleWasLeft) {
    StationHarness h(sim::MakeImageOfSize(6000, 60));
    sim::SimulatedModule& a = h.AddModule("port-a", Slow());
    sim::SimulatedModule& b = h.AddModule("port-b", Slow());
    h.Start();
    ASSERT_TRUE(test::Eventually(
        [&] { return h.view().Moving("port-a") > 0 && h.view().Moving("port-b") > 0; }));
    h.drain().Raise();
    h.now().Raise();
    EXPECT_EQ(h.Join(), cli::kExitInterrupted) << h.Text();
    EXPECT_EQ(h.view().InterruptingUnderWay(), 2);
    const auto results = h.view().Results();
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) {
        SCOPED_TRACE(r.identity);
        EXPECT_EQ(r.reason, "interrupted");
        EXPECT_THAT(r.leftIn, HasSubstr("the module waits in its loader"));
        EXPECT_THAT(h.Text(), HasSubstr("[" + r.identity +
                                        "] left in its loader (interrupted): " + r.leftIn));
    }
    EXPECT_NE(a.Flash(), h.image());
    EXPECT_NE(b.Flash(), h.image());
    EXPECT_THAT(h.Text(), HasSubstr("exit 130: a run was interrupted"));
}

TEST(Station, AChangedFileIsRefusedBeforeAnythingIsSentAndSaidOnce) {
    StationHarness h;
    h.AddModule("port-a");
    sim::SimulatedModule& b = h.AddModule("port-b", StationHarness::Quick(), false);
    sim::SimulatedModule& c = h.AddModule("port-c", StationHarness::Quick(), false);
    h.Start();
    ASSERT_TRUE(h.WaitResults(1));
    // The same name, another image: no silent swap in the middle of a batch.
    std::ofstream(h.path(), std::ios::binary | std::ios::trunc)
        << sim::ToUpdateText(sim::MakeImageOfSize(2000, 200));
    h.bus().Plug("port-b");
    ASSERT_TRUE(h.WaitResults(2));
    h.bus().Plug("port-c");
    ASSERT_TRUE(h.WaitResults(3));
    EXPECT_EQ(h.Finish(), cli::kExitFileRefused);
    const auto results = h.view().Results();
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(results[i].reason, "file_changed");
        EXPECT_EQ(results[i].exitCode, cli::kExitFileRefused);
        EXPECT_EQ(results[i].records, 0u);
    }
    EXPECT_EQ(b.VersionQueries() + c.VersionQueries(), 0u) << "something was sent";
    EXPECT_EQ(h.view().FileChangedCount(), 1);
    const std::string text = h.Text();
    const std::string note = "changed since the station started";
    EXPECT_EQ(text.find(note), text.rfind(note)) << text;
}

}  // namespace
}  // namespace verdanthos
