// Rows for faults that once passed every test: each fails when its fault is planted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bus/forwarding_bus.h"
#include "cli/advice.h"
#include "cli/all_modules.h"
#include "cli/cli_messages.h"
#include "cli/device_wait.h"
#include "cli/exit_codes.h"
#include "cli/update_run.h"
#include "cli_run.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "update/log_format.h"
#include "update/report_frame.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using test::RunTool;
using ::testing::HasSubstr;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;

// A failed open names the code only when the run had nothing else to say: an interrupt
// stays 130, a module another update holds stays 10.
TEST(ExitForTest, AFailedOpenDoesNotHideTheRunsOwnEnd) {
    struct Case {
        UpdateOutcome outcome;
        std::optional<OpenFailureClass> open;
        int code;
    };
    const Case cases[] = {
        {UpdateOutcome::Interrupted, OpenFailureClass::Permission, cli::kExitInterrupted},
        {UpdateOutcome::Busy, OpenFailureClass::Permission, cli::kExitBusy},
        {UpdateOutcome::NoDevice, OpenFailureClass::Permission, cli::kExitNoDevice},
        {UpdateOutcome::NoResponse, OpenFailureClass::Permission, cli::kExitCannotOpen},
        {UpdateOutcome::NoResponse, OpenFailureClass::Busy, cli::kExitBusy},
        {UpdateOutcome::NoResponse, OpenFailureClass::Gone, cli::kExitNoDevice},
        {UpdateOutcome::NoResponse, OpenFailureClass::Other, cli::kExitNoResponse},
        {UpdateOutcome::NoResponse, std::nullopt, cli::kExitNoResponse},
        {UpdateOutcome::NotResponding, OpenFailureClass::Permission, cli::kExitNoResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        EXPECT_EQ(cli::ExitFor(c.outcome, c.open), c.code);
    }
}

// Where an interrupt left the module, in words of its own for each place.
TEST(ClosingLineTest, EachPlaceOfAnInterruptHasItsOwnNote) {
    struct Case {
        const char* name;
        session::RestartState restart;
        bool reachedLoader;
        bool downloading;
        int percent;
        std::string line;
    };
    const Case cases[] = {
        {"before the restart", session::RestartState::None, false, false, 0,
         "interrupted before the download: nothing was written to the module"},
        {"during the restart", session::RestartState::Interrupted, false, false, 0,
         "interrupted while the module restarts into its loader; run the same command again "
         "to finish"},
        {"resumed, before the download", session::RestartState::Back, true, false, 0,
         "interrupted before the download: the module waits in its loader; run the same "
         "command again to finish"},
        {"during the download", session::RestartState::Back, true, true, 37,
         "interrupted at 37 %: the module waits in its loader; run the same command again to "
         "finish"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session::UpdateRunResult run;
        run.outcome = UpdateOutcome::Interrupted;
        run.restart = c.restart;
        run.reachedLoader = c.reachedLoader;
        run.downloading = c.downloading;
        run.progress.percent = c.percent;
        EXPECT_EQ(cli::ClosingLine(run, 30), c.line);
    }
}

// Each status byte's log line, cause and advice come from its one row: the advice after a
// refused record names the byte and its cause.
TEST(StatusTableTest, TheAdviceNamesEachStatusAndItsCause) {
    ASSERT_FALSE(StatusTable().empty());
    for (const StatusRow& row : StatusTable()) {
        SCOPED_TRACE(int{row.status});
        EXPECT_EQ(RejectionMessage(row.status), row.logMessage);
        cli::AdviceFacts facts;
        facts.refusedStatus = row.status;
        facts.refusedRecord = 7;
        const std::string advice = cli::Advice(cli::kExitRefused, facts);
        EXPECT_THAT(advice, HasSubstr("refused record 7 with status 0x" +
                                      FormatNumber(row.status, 16).substr(2) + " (" +
                                      std::string(row.meaning) + ")"));
    }
    EXPECT_EQ(StatusRowOf(kStatusAccepted), nullptr);
    EXPECT_EQ(cli::StatusMeaning(0x99), "a status this tool does not know");
}

TEST(CountdownTextTest, RoundsUp) {
    EXPECT_EQ(cli::CountdownText(29200ms), "30 s left");
    EXPECT_EQ(cli::CountdownText(29000ms), "29 s left");
    EXPECT_EQ(cli::CountdownText(1ms), "1 s left");
    EXPECT_EQ(cli::CountdownText(0ms), "0 s left");
}

// JSON progress: percents strictly rise, each line's bytes are the bytes accepted so far
// (not one record behind), and a record nobody answered in step has a null status.
TEST(JsonProgressTest, SaysWhatWasAcceptedWhenItWasAccepted) {
    test::TempDir dir;
    // 300 records: most percents are reached by several of them.
    const std::string file =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(3000, 10)));
    const std::string scenario =
        dir.Write("s.json", R"({"start_in_loader": true, "silent_data_frames": [3]})");
    const test::CliRun run = RunTool({"--simulate", "--scenario", scenario, "--json", "-v", file});
    ASSERT_EQ(run.code, 0) << run.err;
    std::uint32_t accepted = 0;
    int lastPercent = -1;
    int progressLines = 0;
    bool sawNull = false;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto event = nlohmann::json::parse(line);
        if (event.at("event") == "record") {
            if (event.at("status").is_null()) {
                sawNull = true;
            } else if (event.at("status") == 0x1A) {
                accepted += event.at("size").get<std::uint32_t>();
            }
        } else if (event.at("event") == "progress") {
            ++progressLines;
            EXPECT_GT(event.at("percent").get<int>(), lastPercent) << line;
            lastPercent = event.at("percent");
            EXPECT_EQ(event.at("bytes").get<std::uint32_t>(), accepted) << line;
        }
    }
    EXPECT_TRUE(sawNull) << "the silent frame's record";
    EXPECT_EQ(lastPercent, 100);
    EXPECT_EQ(progressLines, 101);  // 0 to 100, each once
}

// A bus in front of another that lists every matching interface twice, on two nodes: one
// module with one identity.
class DoubledBus : public link::ForwardingBus {
public:
    using ForwardingBus::ForwardingBus;
    std::vector<link::HidInterfaceInfo> Enumerate() override {
        std::vector<link::HidInterfaceInfo> listed = ForwardingBus::Enumerate();
        const std::size_t count = listed.size();
        for (std::size_t i = 0; i < count; ++i) {
            link::HidInterfaceInfo twin = listed[i];
            twin.path += "-twin";
            twin.identity = "SIM-USB-1";  // the same identity, in another case
            listed.push_back(twin);
        }
        return listed;
    }
};

TEST(AllRowsTest, OneIdentityOnTwoNodesIsUpdatedOnce) {
    sim::FaultPlan plan;
    plan.startInLoader = true;
    sim::SimulatedModule module(plan);
    sim::SimulatedBus bus;
    bus.AddModule("sim-usb-1", kVid, kPid, module);
    DoubledBus doubled(bus);
    test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImage({60, 60})));
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(
        cli::UpdateAllModules(doubled, {kVid, kPid, path, "Verdanthos_fw.led", 10s}, out, err),
        cli::kExitOk)
        << err.str();
    EXPECT_THAT(err.str(), HasSubstr("1 of 1 modules updated"));
}

// A bus in front of another that raises the stop at the nth data frame to one node, once
// the device at another node has been let go of (its run has ended by then).
class StopAtFrameBus : public link::ForwardingBus {
public:
    StopAtFrameBus(link::HidBus& inner, cli::StopRequest& stop, std::string node, int frame,
                   std::string after)
        : ForwardingBus(inner),
          stop_(stop),
          node_(std::move(node)),
          frame_(frame),
          after_(std::move(after)) {}
    link::OpenResult Open(const std::string& path) override {
        if (path == after_) {
            return OpenWrapped<Watched>(path, *this);
        }
        if (path == node_) {
            return OpenWrapped<Device>(path, *this);
        }
        return ForwardingBus::Open(path);
    }

private:
    class Watched : public link::ForwardingDevice {
    public:
        Watched(std::shared_ptr<link::HidDevice> inner, StopAtFrameBus& bus)
            : ForwardingDevice(std::move(inner)), bus_(bus) {}
        ~Watched() override { bus_.released_ = true; }

    private:
        StopAtFrameBus& bus_;
    };
    class Device : public link::ForwardingDevice {
    public:
        Device(std::shared_ptr<link::HidDevice> inner, StopAtFrameBus& bus)
            : ForwardingDevice(std::move(inner)), bus_(bus) {}
        link::IoResult Write(const Report& report) override {
            if (report[1] == kFrameData && ++bus_.frames_ == bus_.frame_) {
                EXPECT_TRUE(test::Eventually([&] { return bus_.released_.load(); }));
                bus_.stop_.Raise();
            }
            return inner().Write(report);
        }

    private:
        StopAtFrameBus& bus_;
    };

    cli::StopRequest& stop_;
    const std::string node_;
    const int frame_;
    const std::string after_;
    std::atomic<int> frames_{0};
    std::atomic<bool> released_{false};
};

// --all: module 1 fails (a wrong answer), module 2 is interrupted during its download
// after that: the interrupt wins the exit code, and each module says where it was left.
TEST(AllRowsTest, AnInterruptWinsOverAnEarlierModulesFailure) {
    sim::FaultPlan silent;
    silent.wrongEcho = true;
    sim::FaultPlan loader;
    loader.startInLoader = true;
    sim::SimulatedModule first(silent);
    sim::SimulatedModule second(loader);
    sim::SimulatedBus bus;
    bus.AddModule("port-a", kVid, kPid, first);
    bus.AddModule("port-b", kVid, kPid, second);
    std::string nodeA;
    std::string nodeB;
    for (const auto& info : bus.Enumerate()) {
        (info.identity == "port-a" ? nodeA : nodeB) = info.path;
    }
    cli::StopRequest stop;
    StopAtFrameBus stopping(bus, stop, nodeB, 20, nodeA);
    test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(2400, 60)));
    std::ostringstream out;
    std::ostringstream err;
    const int code = cli::UpdateAllModules(stopping, {kVid, kPid, path, "Verdanthos_fw.led", 10s},
                                           out, err, stop);
    EXPECT_EQ(code, cli::kExitInterrupted) << err.str();
    EXPECT_THAT(err.str(), HasSubstr("[port-a] summary: failed, exit code 6"));
    EXPECT_THAT(err.str(), HasSubstr("[port-b] interrupted at "));
    EXPECT_THAT(err.str(), HasSubstr("[port-b] summary: failed, exit code 130"));
}

// A bus in front of another that follows every removal with an arrival of the same module
// that is not there (a hub's glitch): the scan it starts finds nothing and logs "Device
// Disconnected.".
class GhostArrivalBus : public link::ForwardingBus {
public:
    using ForwardingBus::ForwardingBus;
    link::Subscription Subscribe(EventHandler handler) override {
        return ForwardingBus::Subscribe([handler](const link::DeviceEvent& event) {
            handler(event);
            if (event.kind == link::DeviceEvent::Kind::Removal) {
                handler({link::DeviceEvent::Kind::Arrival, event.path, event.identity});
            }
        });
    }
};

// --all: a loader that never comes back is given up on after the restart timeout, whatever
// the log says meanwhile: no line of it counts as "came back".
TEST(AllRowsTest, ALogLineDuringTheRestartIsNoReturn) {
    sim::FaultPlan plan;
    plan.restartDelay = 60s;
    sim::SimulatedModule module(plan);
    sim::SimulatedBus bus;
    bus.AddModule("port-a", kVid, kPid, module);
    GhostArrivalBus ghosts(bus);
    test::TempDir dir;
    const std::string path =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImage({60, 60})));
    std::ostringstream out;
    std::ostringstream err;
    const int code =
        cli::UpdateAllModules(ghosts, {kVid, kPid, path, "Verdanthos_fw.led", 300ms}, out, err);
    EXPECT_EQ(code, cli::kExitNoRestart) << out.str() << err.str();
    const std::string log = out.str();
    const std::size_t waiting = log.find("Wait for the Update Device to restart...");
    ASSERT_NE(waiting, std::string::npos);
    EXPECT_NE(log.find("[port-a] Device Disconnected.", waiting), std::string::npos) << log;
    EXPECT_THAT(err.str(), HasSubstr("[port-a] Error: the device did not come back within 0.3 s"));
}

// --all: a module not back within its restart timeout says so when the timeout passes,
// not after the other modules have finished (one that takes 40 frames of 20 ms each).
TEST(AllRowsTest, ARestartTimeoutIsSaidWhenItPasses) {
    test::TempDir dir;
    const std::string file =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(2400, 60)));
    const std::string slow =
        dir.Write("slow.json", R"({"start_in_loader": true, "frame_latency_us": 20000})");
    const std::string never = dir.Write("never.json", R"({"restart_delay_ms": 60000})");
    const test::CliRun run =
        RunTool({"--simulate", "--modules", "2", "--scenario", slow, "--scenario", never,
                 "--restart-timeout", "0.2", "--all", file});
    EXPECT_EQ(run.code, cli::kExitNoRestart) << run.err;
    const std::size_t note =
        run.err.find("[sim-usb-2] Error: the device did not come back within 0.2 s");
    const std::size_t done = run.err.find("[sim-usb-1] Downloading 100%");
    ASSERT_NE(note, std::string::npos) << run.err;
    ASSERT_NE(done, std::string::npos) << run.err;
    EXPECT_LT(note, done) << run.err;
}

}  // namespace
}  // namespace verdanthos
