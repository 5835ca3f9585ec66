// --all against one module: three simulated modules updated at once on one bus, against
// one alone, with the largest image over full-speed USB timing. The ratio of the two
// times is the figure: 1 means three take no longer than one.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "cli/all_modules.h"
#include "cli/cli_app.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "update/update_text.h"

namespace {

using namespace verdanthos;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;

std::string WriteImage(std::uint32_t size) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("Verdanthos_all_bench_" + std::to_string(size) + ".led");
    std::ofstream(path, std::ios::binary) << sim::ToUpdateText(sim::MakeImageOfSize(size, 4096));
    return path.string();
}

// Seconds for --all over that many modules, each already in its loader; 0 if one failed.
double TimeAll(std::size_t modules, const std::string& path, std::chrono::microseconds latency) {
    sim::FaultPlan plan;
    plan.startInLoader = true;
    std::vector<std::unique_ptr<sim::SimulatedModule>> owned;
    sim::SimulatedBus bus({latency});
    for (std::size_t i = 0; i < modules; ++i) {
        owned.push_back(std::make_unique<sim::SimulatedModule>(plan));
        bus.AddModule("usb-" + std::to_string(i + 1), kVid, kPid, *owned.back());
    }
    std::ostringstream out;
    std::ostringstream err;
    const auto start = Clock::now();
    const int code = cli::UpdateAllModules(
        bus, {kVid, kPid, path, std::filesystem::path(path).filename().string()}, out, err);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return code == cli::kExitOk ? seconds : 0;
}

void BM_ThreeModulesAgainstOne(benchmark::State& state) {
    const auto latency = std::chrono::microseconds(state.range(0));
    const std::string path = WriteImage(static_cast<std::uint32_t>(state.range(1)));
    double one = 0;
    double three = 0;
    for (auto _ : state) {
        one = TimeAll(1, path, latency);
        three = TimeAll(3, path, latency);
        if (one == 0 || three == 0) {
            state.SkipWithError("an update did not complete");
            break;
        }
        state.SetIterationTime(three);
    }
    std::filesystem::remove(path);
    state.counters["one_module_s"] = one;
    state.counters["three_modules_s"] = three;
    // Three at once against one alone; the aim is 1.2 at most.
    state.counters["ratio_to_one"] = one > 0 ? three / one : 0;
}

// {per-frame latency in microseconds, image size in bytes}
BENCHMARK(BM_ThreeModulesAgainstOne)
    ->Args({2000, static_cast<std::int64_t>(verdanthos::kImageCapacity)})
    ->Args({2000, 16384})  // a quick look
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
