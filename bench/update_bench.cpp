// Whole updates of the largest image into the simulated module, through the session,
// transport and simulated bus. Reports the time against the wire's own time.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "session/session.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"

namespace {

using namespace verdanthos;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;

std::string WriteImage(std::uint32_t maxRecord) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("Verdanthos_bench_" + std::to_string(maxRecord) + ".led");
    std::ofstream(path, std::ios::binary) << sim::ToUpdateText(
        sim::MakeImageOfSize(static_cast<std::uint32_t>(kImageCapacity), maxRecord));
    return path.string();
}

// One update from the Update request to its end; gives the seconds and the frames sent.
std::pair<double, std::uint32_t> TimeOneUpdate(const std::string& path,
                                               std::chrono::microseconds latency) {
    sim::FaultPlan plan;
    plan.startInLoader = true;
    sim::SimulatedModule module(plan);
    sim::SimulatedBus bus({latency});
    bus.AddModule("usb-1", kVid, kPid, module);
    link::FixedIdentifiers ids({kVid, kPid, 0x100});

    std::mutex mutex;
    std::condition_variable done;
    std::optional<UpdateOutcome> outcome;
    session::SessionEvents events;
    events.finished = [&](UpdateOutcome o) {
        std::lock_guard lock(mutex);
        outcome = o;
        done.notify_all();
    };
    session::Session session(bus, ids, events);
    session.Start();
    session.ChooseFile(path, std::filesystem::path(path).filename().string());
    session.WaitIdle(std::chrono::seconds(10));

    const auto start = Clock::now();
    session.Update();
    std::unique_lock lock(mutex);
    done.wait_for(lock, std::chrono::minutes(5), [&] { return outcome.has_value(); });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (outcome != UpdateOutcome::Completed) {
        return {0, 0};
    }
    // The version query and "enter update" go out in this window as well.
    return {seconds, module.DataFramesReceived() + 2};
}

void BM_LargestImageOverFullSpeedUsb(benchmark::State& state) {
    const auto latency = std::chrono::microseconds(state.range(0));
    const std::string path = WriteImage(static_cast<std::uint32_t>(state.range(1)));
    double ratio = 0;
    double overhead = 0;
    std::uint32_t frames = 0;
    for (auto _ : state) {
        const auto [seconds, sent] = TimeOneUpdate(path, latency);
        if (sent == 0) {
            state.SkipWithError("the update did not complete");
            break;
        }
        state.SetIterationTime(seconds);
        frames = sent;
        const double ideal = sent * std::chrono::duration<double>(latency).count();
        ratio = ideal > 0 ? seconds / ideal : 0;
        overhead = (seconds - ideal) / sent * 1e6;
    }
    std::filesystem::remove(path);
    state.counters["frames"] = frames;
    state.counters["ratio_to_ideal"] = ratio;
    state.counters["host_us_per_frame"] = overhead;
}

// {per-frame latency in microseconds, largest record in bytes}
BENCHMARK(BM_LargestImageOverFullSpeedUsb)
    ->Args({2000, 4096})
    ->Args({0, 4096})
    ->Args({0, 62})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
