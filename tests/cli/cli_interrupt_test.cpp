// Ctrl-C during an update: the record under way is finished, nothing more is sent, the
// user is told where it stopped, and the same command finishes the update afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "bus/forwarding_bus.h"
#include "cli/cli_app.h"
#include "platform/interrupts.h"
#include "session/backend.h"
#include "sim/simulated_backend.h"
#include "sim/update_file_builder.h"
#include "support/flash_judge.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace verdanthos {
namespace {

using ::testing::HasSubstr;

// What the bus in front of the module saw; outlives the runs.
struct Watched {
    int raiseAtFrame = 0;  // 0: never
    int interrupts = 1;    // how many at that frame
    std::atomic<int> frames{0};
    std::atomic<int> after{0};  // data frames sent after the interrupt
    std::atomic<bool> raised{false};
    std::atomic<bool> delivered{false};
};

// Raises an interrupt and waits, bounded, until the front-end has taken it.
bool Interrupt() {
    const unsigned before = platform::DeliveredInterrupts();
    platform::RaiseInterrupt();
    return test::Eventually([&] { return platform::DeliveredInterrupts() > before; });
}

// Passes everything to another bus; raises an interrupt as the chosen data frame goes
// out and counts the data frames sent after it.
class InterruptingBus : public link::ForwardingBus {
public:
    InterruptingBus(link::HidBus& inner, Watched& watched)
        : ForwardingBus(inner), watched_(watched) {}

    link::OpenResult Open(const std::string& path) override {
        return OpenWrapped<Device>(path, watched_);
    }

private:
    class Device : public link::ForwardingDevice {
    public:
        Device(std::shared_ptr<link::HidDevice> inner, Watched& watched)
            : ForwardingDevice(std::move(inner)), watched_(watched) {}
        link::IoResult Write(const Report& report) override {
            if (report[1] == 0xF1) {  // data, not commands
                if (watched_.raised) {
                    ++watched_.after;
                } else if (++watched_.frames == watched_.raiseAtFrame) {
                    watched_.raised = true;
                    watched_.delivered = Interrupt();
                    for (int more = 1; more < watched_.interrupts; ++more) {
                        platform::RaiseInterrupt();
                    }
                }
            }
            return inner().Write(report);
        }

    private:
        Watched& watched_;
    };

    Watched& watched_;
};

struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

// The command line on the given module's bus rather than a fresh one of its own.
ToolRun RunTool(std::vector<std::string> args, link::HidBus& bus, Watched& watched) {
    args.insert(args.begin(), "verdanthos-update-cli");
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int code =
        cli::RunCli(static_cast<int>(argv.size()), argv.data(), out, err,
                    [&](link::HidBus&) { return std::make_unique<InterruptingBus>(bus, watched); });
    return {code, out.str(), err.str()};
}

TEST(CliInterruptTest, StopsBetweenRecordsAndTheSameCommandFinishes) {
    // One frame per record, so a frame sent after the interrupt is a record sent after it.
    constexpr int kRecords = 40;
    const auto image = sim::MakeImageOfSize(kRecords * 60, 60);
    test::TempDir dir;
    const std::string file = dir.Write("Verdanthos_fw.led", sim::ToUpdateText(image));
    sim::SimulatedBackend module =
        sim::MakeSimulatedBackend({sim::Scenario{}}, session::DefaultVid(), session::DefaultPid());

    Watched first;
    first.raiseAtFrame = kRecords * 3 / 10;
    const ToolRun run = RunTool({"--simulate", file}, *module.bus, first);
    ASSERT_TRUE(first.raised);
    ASSERT_TRUE(first.delivered);
    EXPECT_EQ(run.code, cli::kExitInterrupted) << run.out << run.err;
    EXPECT_EQ(first.after, 0) << "a record went out after the interrupt";
    std::smatch match;
    // On standard error, where a redirected log cannot hide it.
    ASSERT_TRUE(std::regex_search(
        run.err, match,
        std::regex("interrupted at (\\d+) %: the module waits in its loader; run the same "
                   "command again to finish\n$")))
        << run.err;
    EXPECT_NEAR(std::stoi(match[1]), 30, 5);
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("updates successfully")));
    EXPECT_EQ(module.modules.front()->mode(), sim::SimulatedModule::Mode::Loader);
    EXPECT_EQ(test::FalseOutcome(run.code, module.modules.front()->Flash(), image), "");

    Watched second;
    const ToolRun again = RunTool({"--simulate", file}, *module.bus, second);
    EXPECT_EQ(again.code, cli::kExitOk) << again.out << again.err;
    EXPECT_EQ(module.modules.front()->Flash(), image);
}

// The second interrupt does not wait for the record under way; it says so in one line (on
// Windows too: a second Ctrl-C ends the process from the console's handler).
TEST(CliInterruptDeathTest, SecondInterruptEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    const std::string file =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(2400, 60)));
    EXPECT_EXIT(
        {
            sim::SimulatedBackend module = sim::MakeSimulatedBackend(
                {sim::Scenario{}}, session::DefaultVid(), session::DefaultPid());
            Watched twice;
            twice.raiseAtFrame = 10;
            twice.interrupts = 2;
            RunTool({"--simulate", file}, *module.bus, twice);
            std::exit(0);  // not reached
        },
        ::testing::ExitedWithCode(cli::kExitInterrupted),
        "interrupted again: stopped at once; run the same command again to finish the update\n");
}

// An interrupt while the module is still on its way into the loader ends the run at
// once, without waiting for the restart timeout.
TEST(CliInterruptTest, DuringTheRestartEndsAtOnce) {
    test::TempDir dir;
    const std::string file =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImage({130, 10})));
    sim::Scenario scenario;
    scenario.plan.restartDelay = std::chrono::hours(1);
    sim::SimulatedBackend module =
        sim::MakeSimulatedBackend({scenario}, session::DefaultVid(), session::DefaultPid());

    std::atomic<bool> delivered{false};
    // The interrupt comes from the bus's own thread as the module leaves for its restart.
    const link::Subscription watch = module.bus->Subscribe([&](const link::DeviceEvent& event) {
        if (event.kind == link::DeviceEvent::Kind::Removal && !delivered.exchange(true)) {
            EXPECT_TRUE(Interrupt());
        }
    });
    Watched none;
    const ToolRun run =
        RunTool({"--simulate", "--restart-timeout", "86400", file}, *module.bus, none);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(run.code, cli::kExitInterrupted) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr("interrupted while the module restarts into its loader; "
                                   "run the same command again to finish\n"));
    EXPECT_EQ(
        test::FalseOutcome(run.code, module.modules.front()->Flash(), sim::MakeImage({130, 10})),
        "");
}

// --all: an interrupt stops every module's update, each says so in its summary, and the
// same command then finishes all of them.
TEST(CliInterruptTest, AllStopsEveryModuleAndTheSameCommandFinishes) {
    constexpr int kRecords = 40;
    const auto image = sim::MakeImageOfSize(kRecords * 60, 60);
    test::TempDir dir;
    const std::string file = dir.Write("Verdanthos_fw.led", sim::ToUpdateText(image));
    sim::Scenario scenario;
    scenario.plan.restartDelay = std::chrono::milliseconds(20);
    sim::SimulatedBackend modules = sim::MakeSimulatedBackend(
        {scenario, scenario, scenario}, session::DefaultVid(), session::DefaultPid());

    Watched first;
    first.raiseAtFrame = kRecords / 2;  // of the three modules' frames together
    const ToolRun run = RunTool({"--simulate", "--all", file}, *modules.bus, first);
    ASSERT_TRUE(first.raised);
    ASSERT_TRUE(first.delivered);
    EXPECT_EQ(run.code, cli::kExitInterrupted) << run.out << run.err;
    for (const char* port : {"sim-usb-1", "sim-usb-2", "sim-usb-3"}) {
        EXPECT_THAT(run.err, HasSubstr(std::string("[") + port +
                                       "] summary: failed, exit code 130 (interrupted), "
                                       "version before: Verdanthos_V1.00\n"))
            << run.err;
    }
    for (const auto& module : modules.modules) {
        EXPECT_NE(module->Flash(), image);
        EXPECT_EQ(test::FalseOutcome(run.code, module->Flash(), image), "");
    }

    // A module stopped during its restart comes back in its loader a little later.
    ASSERT_TRUE(test::Eventually([&] { return modules.bus->Enumerate().size() == 3; }));
    Watched second;
    const ToolRun again = RunTool({"--simulate", "--all", file}, *modules.bus, second);
    EXPECT_EQ(again.code, cli::kExitOk) << again.out << again.err;
    for (const auto& module : modules.modules) {
        EXPECT_EQ(module->Flash(), image);
    }
}

}  // namespace
}  // namespace verdanthos
