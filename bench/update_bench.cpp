// Whole updates of the largest image into the simulated module, through the session,
// transport and simulated bus. Reports the time against the wire's own time.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "link/link_state.h"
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

struct UpdateTiming {
    double seconds = 0;
    std::uint32_t frames = 0;    // 0: the update did not complete
    double wireTimerError = 0;  // seconds the simulated wire delivered late, all told
};

// One update from the Update request to its end.
UpdateTiming TimeOneUpdate(const std::string& path, std::chrono::microseconds latency) {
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
        return {};
    }
    // The version query and "enter update" go out in this window as well.
    return {seconds, module.DataFramesReceived() + 2,
            std::chrono::duration<double>(bus.TimerError().total).count()};
}

void BM_LargestImageOverFullSpeedUsb(benchmark::State& state) {
    const auto latency = std::chrono::microseconds(state.range(0));
    const std::string path = WriteImage(static_cast<std::uint32_t>(state.range(1)));
    double ratio = 0;
    double hostPerFrame = 0;
    double wirePerFrame = 0;
    std::uint32_t frames = 0;
    // Every update ends with one reply deadline of quiet on the link.
    const double quietWindow = std::chrono::duration<double>(link::kReplyDeadline).count();
    for (auto _ : state) {
        const UpdateTiming timing = TimeOneUpdate(path, latency);
        if (timing.frames == 0) {
            state.SkipWithError("the update did not complete");
            break;
        }
        state.SetIterationTime(timing.seconds);
        frames = timing.frames;
        const double wire = frames * std::chrono::duration<double>(latency).count();
        ratio = timing.seconds / (wire + quietWindow);
        wirePerFrame = timing.wireTimerError / frames * 1e6;
        hostPerFrame =
            (timing.seconds - wire - quietWindow - timing.wireTimerError) / frames * 1e6;
    }
    std::filesystem::remove(path);
    state.counters["frames"] = frames;
    // Against the wire's own time plus the closing quiet window.
    state.counters["ratio_to_ideal"] = ratio;
    // The tool's own time per frame, the simulator's timer error taken out.
    state.counters["host_us_per_frame"] = hostPerFrame;
    // How late the simulated wire delivered, per frame: the simulator's, not the tool's.
    state.counters["wire_timer_us_per_frame"] = wirePerFrame;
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
