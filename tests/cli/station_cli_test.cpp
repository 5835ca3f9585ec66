// --station as a user starts it: the scenario's plug schedule, the report, and the two
// interrupts as the user gives them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "bus/forwarding_bus.h"
#include "cli/cli_app.h"
#include "cli/exit_codes.h"
#include "platform/interrupts.h"
#include "session/backend.h"
#include "sim/simulated_backend.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

std::vector<nlohmann::json> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        lines.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return lines;
}

// Raises an interrupt and waits, bounded, until the front-end has taken it.
bool Interrupt() {
    const unsigned before = platform::DeliveredInterrupts();
    platform::RaiseInterrupt();
    return test::Eventually([&] { return platform::DeliveredInterrupts() > before; });
}

struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

// Counts the data frames sent to every module.
class CountingBus : public link::ForwardingBus {
public:
    CountingBus(link::HidBus& inner, std::atomic<int>& frames)
        : ForwardingBus(inner), frames_(frames) {}
    link::OpenResult Open(const std::string& path) override {
        return OpenWrapped<Device>(path, frames_);
    }

private:
    class Device : public link::ForwardingDevice {
    public:
        Device(std::shared_ptr<link::HidDevice> inner, std::atomic<int>& frames)
            : ForwardingDevice(std::move(inner)), frames_(frames) {}
        link::IoResult Write(const Report& report) override {
            if (report[1] == 0xF1) {
                ++frames_;
            }
            return inner().Write(report);
        }

    private:
        std::atomic<int>& frames_;
    };
    std::atomic<int>& frames_;
};

// The command line, while another thread waits for its moment and interrupts it.
ToolRun RunTool(std::vector<std::string> args, std::function<void()> meanwhile,
                const cli::BusWrapper& wrap = {}) {
    args.insert(args.begin(), "verdanthos-update-cli");
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    std::ostringstream out;
    std::ostringstream err;
    std::thread other(std::move(meanwhile));
    const int code = cli::RunCli(static_cast<int>(argv.size()), argv.data(), out, err, wrap);
    other.join();
    return {code, out.str(), err.str()};
}

// Module 2 arrives late, is pulled out in the middle of its download and plugged back in
// its loader, as the scenario's schedule says; module 1 is there from the start.
TEST(StationCli, ThePlugScheduleOfAScenarioAndTheReport) {
    test::TempDir dir;
    const std::string file =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(3000, 300)));
    const std::string first = dir.Write("first.json", R"({"restart_delay_ms": 20})");
    const std::string second = dir.Write("second.json", R"({"present": false,
        "restart_delay_ms": 20, "unplug_at_data_frame": 5,
        "plugs": [{"at_ms": 100, "plug": "in"}, {"at_ms": 1500, "plug": "in_loader"}]})");
    const auto report = dir.path() / "units.jsonl";
    const ToolRun run =
        RunTool({"--station", "--simulate", "--modules", "2", "--scenario", first, "--scenario",
                 second, "--report", report.string(), "--json", file},
                [&] {
                    test::Eventually([&] { return ReadLines(report).size() >= 3; }, 30s);
                    Interrupt();
                });
    EXPECT_EQ(run.code, cli::kExitNoResponse) << run.err;
    const auto lines = ReadLines(report);
    ASSERT_EQ(lines.size(), 3u) << run.err;
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& line : lines) {
        got.emplace_back(line["identity"], line["reason"]);
    }
    // Module 1's run and module 2's first end in either order; module 2's second is last.
    EXPECT_THAT(got, ::testing::UnorderedElementsAre(
                         std::pair<std::string, std::string>{"sim-usb-1", "completed"},
                         std::pair<std::string, std::string>{"sim-usb-2", "module_left"},
                         std::pair<std::string, std::string>{"sim-usb-2", "completed"}));
    EXPECT_EQ(got.back(), (std::pair<std::string, std::string>{"sim-usb-2", "completed"}));
    EXPECT_EQ(lines.back()["version"], nullptr);  // plugged back in its loader
    EXPECT_EQ(lines.back()["serial"], "SIM0002");
    // Standard output: one object per run start and end, the result's fields the report's.
    std::istringstream out(run.out);
    int starts = 0;
    int results = 0;
    for (std::string line; std::getline(out, line);) {
        const auto json = nlohmann::json::parse(line);
        starts += json["event"] == "start" ? 1 : 0;
        results += json["event"] == "result" ? 1 : 0;
    }
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(results, 3);
    // The file said at start, the rule at the end.
    EXPECT_THAT(run.err, HasSubstr("station: Verdanthos_fw.led sha256 " +
                                   lines[0]["sha256"].get<std::string>()));
    EXPECT_THAT(run.err, HasSubstr("exit 5: the first run not updated (sim-usb-2, module_left)"));
}

// The first interrupt lets the run finish... the second ends it; a third would end the
// process, as any update's second does.
TEST(StationCli, TwoInterruptsEndTheRunUnderWayAndSayWhereItsModuleWasLeft) {
    test::TempDir dir;
    const std::string file =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(6000, 60)));
    sim::SimulatedBackend backend =
        sim::MakeSimulatedBackend({sim::Scenario{}}, session::DefaultVid(), session::DefaultPid());
    std::atomic<int> frames{0};
    const ToolRun run = RunTool(
        {"--station", "--simulate", file},
        [&] {
            test::Eventually([&] { return frames.load() >= 5; }, 30s);
            Interrupt();
            Interrupt();
        },
        [&](link::HidBus&) { return std::make_unique<CountingBus>(*backend.bus, frames); });
    EXPECT_EQ(run.code, cli::kExitInterrupted) << run.err;
    EXPECT_THAT(run.err, HasSubstr("stopping: no new updates; 1 under way finish"));
    EXPECT_THAT(run.err, HasSubstr("interrupting 1 updates under way"));
    EXPECT_THAT(run.err,
                HasSubstr("[sim-usb-1] left in its loader (interrupted): interrupted at "));
    EXPECT_THAT(run.err, HasSubstr("exit 130: a run was interrupted"));
    EXPECT_NE(backend.modules[0]->Flash(), sim::MakeImageOfSize(6000, 60));
}

TEST(StationCli, OptionsThatMeanNothingToAStationAreRefused) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--station", "--all", "F.led"},
             {"--station", "--list"},
             {"--station", "--device", "x", "F.led"},
             {"--report", "r.jsonl", "F.led"},
             {"--once-per-serial", "F.led"},
             {"--station", "--report=", "F.led"},
         }) {
        const ToolRun run = RunTool(args, [] {});
        EXPECT_EQ(run.code, cli::kExitUsage) << args[0] << " " << args[1] << ": " << run.err;
    }
}

}  // namespace
}  // namespace verdanthos
