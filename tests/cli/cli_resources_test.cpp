// The command line on a system that refuses what a run needs (a thread, memory, the
// interrupt watch): a line of its own and exit code 11, never an uncaught exception, and
// nothing sent to the module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bus/forwarding_bus.h"
#include "cli/cli_app.h"
#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
#include "platform/interrupts.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace verdanthos {
namespace {

using ::testing::EndsWith;
using ::testing::IsEmpty;

// A bus in front of the made one that counts what the run asked of it.
class CountingBus : public link::ForwardingBus {
public:
    CountingBus(link::HidBus& inner, int& asked) : ForwardingBus(inner), asked_(asked) {}
    std::vector<link::HidInterfaceInfo> Enumerate() override {
        ++asked_;
        return ForwardingBus::Enumerate();
    }
    link::OpenResult Open(const std::string& path) override {
        ++asked_;
        return ForwardingBus::Open(path);
    }

private:
    int& asked_;
};

struct ResourceRun {
    int code;
    std::string out;
    std::string err;
};

ResourceRun RunWith(std::vector<std::string> args, const cli::BusWrapper& wrapBus,
                    const platform::InterruptWatch::ThreadStart& startWatch = nullptr) {
    args.insert(args.begin(), "verdanthos-update-cli");
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int code =
        cli::RunCli(static_cast<int>(argv.size()), argv.data(), out, err, wrapBus, startWatch);
    return {code, out.str(), err.str()};
}

std::thread NoThread(std::function<void()> /*body*/) {
    throw std::system_error(EAGAIN, std::generic_category(), "no thread");
}

class CliResourcesTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    const std::string file_ =
        dir_.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImage({40, 20})));
};

// Whatever the run throws reaches no one as an exception: each kind has its line and code.
TEST_F(CliResourcesTest, EachRefusalOfTheSystemEndsTheRunWithItsLineAndCode) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        int code;
        std::string line;
    };
    const Case cases[] = {
        {"memory runs out", [] { throw std::bad_alloc(); }, cli::kExitNoResources,
         cli::msg::kOutOfMemory},
        {"no thread", [] { throw std::system_error(EAGAIN, std::generic_category(), "thread"); },
         cli::kExitNoResources, cli::msg::kNoThread},
        {"anything else", [] { throw std::runtime_error("a fault"); }, cli::kExitFailed,
         std::string(cli::msg::kUnexpectedFailure) + "a fault"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cli::BusWrapper failing = [&c](link::HidBus&) -> std::unique_ptr<link::HidBus> {
            c.fail();
            return nullptr;
        };
        ResourceRun run{-1, {}, {}};
        ASSERT_NO_THROW(run = RunWith({"--simulate", file_}, failing));
        EXPECT_EQ(run.code, c.code);
        EXPECT_THAT(run.err, EndsWith(c.line + "\n"));
        EXPECT_THAT(run.out, IsEmpty());
    }
}

// Without its interrupt watch a signal would end the process half-way through a record:
// the run is refused before the bus is asked anything, --list too.
TEST_F(CliResourcesTest, AnInterruptWatchWithoutItsThreadRefusesTheRunBeforeTheBus) {
    int asked = 0;
    const cli::BusWrapper counting = [&asked](link::HidBus& made) {
        return std::make_unique<CountingBus>(made, asked);
    };
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--simulate", file_},
          std::vector<std::string>{"--simulate", "--list"}}) {
        SCOPED_TRACE(args.back());
        const ResourceRun run = RunWith(args, counting, NoThread);
        EXPECT_EQ(run.code, cli::kExitNoResources);
        EXPECT_EQ(run.err, std::string(cli::msg::kNoInterruptWatch) + "\n");
        EXPECT_THAT(run.out, IsEmpty());
        EXPECT_EQ(asked, 0);
    }
    // With the thread, the same run goes to the bus and updates the module.
    const ResourceRun run = RunWith({"--simulate", file_}, counting);
    EXPECT_EQ(run.code, cli::kExitOk) << run.err;
    EXPECT_GT(asked, 0);
}

// With --json the stream still ends with its result, naming the refusal.
TEST_F(CliResourcesTest, WithJsonARefusalEndsTheStreamWithItsResult) {
    const cli::BusWrapper noMemory = [](link::HidBus&) -> std::unique_ptr<link::HidBus> {
        throw std::bad_alloc();
    };
    const struct {
        const char* name;
        ResourceRun run;
        std::string detail;
    } cases[] = {
        {"memory", RunWith({"--simulate", "--json", file_}, noMemory), cli::msg::kOutOfMemory},
        {"no watch", RunWith({"--simulate", "--json", file_}, {}, NoThread),
         cli::msg::kNoInterruptWatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run.code, cli::kExitNoResources);
        const auto result = nlohmann::json::parse(c.run.out);
        EXPECT_EQ(result["event"], "result");
        EXPECT_EQ(result["outcome"], "no-resources");
        EXPECT_EQ(result["exit_code"], 11);
        EXPECT_EQ(result["reason"], "no_resources");
        EXPECT_EQ(result["detail"], c.detail);
    }
}

#ifndef _WIN32
// No descriptor left for the watch's pipe (ulimit -n): the watch is not active, changes no
// handler, and the run says so (the process test runs the program so).
TEST(InterruptWatchResources, NoDescriptorForItsPipeLeavesTheWatchInactive) {
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 2;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
    bool active = true;
    struct sigaction during {};
    {
        struct rlimit low = saved;
        low.rlim_cur = static_cast<rlim_t>(highest) + 2;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> filler;  // every descriptor below the limit taken
        for (int fd = dup(0); fd >= 0; fd = dup(0)) {
            filler.push_back(fd);
        }
        {
            const platform::InterruptWatch watch([] {}, 130);
            active = watch.Active();
            sigaction(SIGTERM, nullptr, &during);
        }
        for (const int fd : filler) {
            close(fd);
        }
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    }
    EXPECT_FALSE(active);
    EXPECT_EQ(during.sa_handler, before.sa_handler);
    const platform::InterruptWatch watch([] {}, 130);
    EXPECT_TRUE(watch.Active());
}

// A watch that could not start changes no handler: the signals do what they did before.
TEST(InterruptWatchResources, AWatchWithoutItsThreadIsInactiveAndLeavesTheHandlers) {
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
    {
        const platform::InterruptWatch watch([] {}, 130, {}, NoThread);
        EXPECT_FALSE(watch.Active());
        struct sigaction during {};
        ASSERT_EQ(sigaction(SIGTERM, nullptr, &during), 0);
        EXPECT_EQ(during.sa_handler, before.sa_handler);
    }
    // And a watch after it takes its place as ever.
    const platform::InterruptWatch watch([] {}, 130);
    EXPECT_TRUE(watch.Active());
}
#endif

}  // namespace
}  // namespace verdanthos
