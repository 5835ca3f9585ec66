// The simulated module's state file as the judge of interrupted updates: each round builds
// an image, interrupts the command line's update at a random data frame, judges its exit
// code against the flash the state file keeps, then runs the same command again, which must
// finish the update. Every run starts its module from the file alone.
// Usage: state_file_soak [FIRST_SEED [COUNT]]   (default: 1000 rounds from seed 1)
// Exits 1 when any outcome was false, and lists each.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bus/forwarding_bus.h"
#include "cli/cli_app.h"
#include "cli/exit_codes.h"
#include "platform/interrupts.h"
#include "sim/module_state_file.h"
#include "sim/update_file_builder.h"
#include "support/flash_judge.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "update/report_frame.h"

namespace verdanthos::test {
namespace {

// Raises an interrupt as the chosen data frame goes out (0: never), and waits, bounded,
// until the command line has taken it.
class InterruptingBus : public link::ForwardingBus {
public:
    InterruptingBus(link::HidBus& inner, int atFrame) : ForwardingBus(inner), atFrame_(atFrame) {}
    link::OpenResult Open(const std::string& path) override {
        return OpenWrapped<Device>(path, *this);
    }
    bool Raised() const { return raised_; }

private:
    class Device : public link::ForwardingDevice {
    public:
        Device(std::shared_ptr<link::HidDevice> inner, InterruptingBus& bus)
            : ForwardingDevice(std::move(inner)), bus_(bus) {}
        link::IoResult Write(const Report& report) override {
            if (report[1] == kFrameData && ++bus_.frames_ == bus_.atFrame_) {
                const unsigned before = platform::DeliveredInterrupts();
                platform::RaiseInterrupt();
                bus_.raised_ = Eventually([&] { return platform::DeliveredInterrupts() > before; });
            }
            return inner().Write(report);
        }

    private:
        InterruptingBus& bus_;
    };

    const int atFrame_;
    std::atomic<int> frames_{0};
    std::atomic<bool> raised_{false};
};

int Run(const std::vector<std::string>& options, int interruptAt) {
    std::vector<std::string> args = options;
    args.insert(args.begin(), "verdanthos-update-cli");
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    std::ostringstream out;
    std::ostringstream err;
    return cli::RunCli(static_cast<int>(argv.size()), argv.data(), out, err,
                       [&](link::HidBus& made) -> std::unique_ptr<link::HidBus> {
                           return std::make_unique<InterruptingBus>(made, interruptAt);
                       });
}

std::vector<std::uint8_t> Flash(const std::string& state) {
    std::string error;
    const auto kept = sim::ReadModuleState(state, error);
    if (!kept) {
        std::fprintf(stderr, "no state in %s: %s\n", state.c_str(), error.c_str());
        std::exit(2);
    }
    return kept->flash;
}

}  // namespace
}  // namespace verdanthos::test

int main(int argc, char** argv) {
    using namespace verdanthos;
    const unsigned first = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1;
    const unsigned count =
        argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1000;
    int falseOutcomes = 0;
    int interrupted = 0;
    int completedFirst = 0;
    for (unsigned seed = first; seed < first + count; ++seed) {
        std::mt19937 random(seed);
        std::vector<std::uint32_t> sizes(
            std::uniform_int_distribution<std::uint32_t>(2, 24)(random));
        int frames = 0;
        for (auto& size : sizes) {
            size = std::uniform_int_distribution<std::uint32_t>(4, 200)(random);
            frames += static_cast<int>((size + 61) / 62);
        }
        const auto image = sim::MakeImage(sizes, seed);
        test::TempDir dir;
        const std::string file = dir.Write("Verdanthos_fw.led", sim::ToUpdateText(image));
        // Forward slashes: the path goes into JSON as it is, and Windows takes them too.
        const std::string state = (dir.path() / "module.json").generic_string();
        const std::string scenario = dir.Write(
            "module.json.scenario",
            R"({"frame_latency_us": 50, "restart_delay_ms": 1, "state_file": ")" + state + "\"}");
        const std::vector<std::string> command{"--simulate", "--scenario", scenario, file};
        // Any data frame, the last included; now and then none at all.
        const int at = std::uniform_int_distribution<int>(1, frames + frames / 10 + 1)(random);
        const int code = test::Run(command, at <= frames ? at : 0);
        const std::string judged = test::FalseOutcome(code, test::Flash(state), image);
        interrupted += code == cli::kExitInterrupted;
        completedFirst += code == cli::kExitOk;
        const int again = test::Run(command, 0);
        const std::string judgedAgain = test::FalseOutcome(again, test::Flash(state), image);
        if (!judged.empty() || !judgedAgain.empty() || again != cli::kExitOk) {
            ++falseOutcomes;
            const int lastRecordFrames = static_cast<int>((sizes.back() + 61) / 62);
            std::printf("seed %u, interrupt at data frame %d of %d%s: %s; again: exit %d%s%s\n",
                        seed, at, frames,
                        at > frames - lastRecordFrames ? " (the last record's)" : "",
                        judged.empty() ? "judged true" : judged.c_str(), again,
                        judgedAgain.empty() ? "" : ", ", judgedAgain.c_str());
        }
    }
    std::printf(
        "state file soak: %u rounds from seed %u: %d interrupted, %d completed before the "
        "interrupt, each finished by a second run; %d false outcomes\n",
        count, first, interrupted, completedFirst, falseOutcomes);
    return falseOutcomes == 0 ? 0 : 1;
}
