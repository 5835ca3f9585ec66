// Rows for faults that once passed every test: each fails when its fault is planted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/all_modules.h"
#include "cli/cli_messages.h"
#include "cli/device_wait.h"
#include "cli/exit_codes.h"
#include "cli/update_run.h"
#include "cli_run.h"
#include "link/forwarding_bus.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"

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

// A bus in front of another that raises the stop at one port's nth data frame.
class StopAtFrameBus : public link::ForwardingBus {
public:
    StopAtFrameBus(link::HidBus& inner, cli::StopRequest& stop, std::string node, int frame)
        : ForwardingBus(inner), stop_(stop), node_(std::move(node)), frame_(frame) {}
    link::OpenResult Open(const std::string& path) override {
        if (path != node_) {
            return ForwardingBus::Open(path);
        }
        return OpenWrapped<Device>(path, *this);
    }

private:
    class Device : public link::ForwardingDevice {
    public:
        Device(std::shared_ptr<link::HidDevice> inner, StopAtFrameBus& bus)
            : ForwardingDevice(std::move(inner)), bus_(bus) {}
        link::IoResult Write(const Report& report) override {
            if (report[1] == kFrameData && ++bus_.frames_ == bus_.frame_) {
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
    std::atomic<int> frames_{0};
};

// --all: module 1 fails at once (a wrong answer, a few milliseconds), module 2 is
// interrupted near the end of its download (40 records at 2 ms a frame): the interrupt wins
// the exit code, and each module says where it was left.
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
    std::string nodeB;
    for (const auto& info : bus.Enumerate()) {
        if (info.identity == "port-b") {
            nodeB = info.path;
        }
    }
    cli::StopRequest stop;
    StopAtFrameBus stopping(bus, stop, nodeB, 38);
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

}  // namespace
}  // namespace verdanthos
