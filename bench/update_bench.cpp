// Whole updates into the simulated module, through the session, transport and simulated
// bus: the largest image and the sample file. Reports the time against the link's own time
// (frames x link time) and, for comparison, against the link plus one reply deadline of
// quiet at the end, which every update used to pay.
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

constexpr std::chrono::microseconds kFullSpeed{2000};  // a request/reply pair on full-speed USB

std::string WriteImage(std::uint32_t maxRecord) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("Verdanthos_bench_" + std::to_string(maxRecord) + ".led");
    std::ofstream(path, std::ios::binary) << sim::ToUpdateText(
        sim::MakeImageOfSize(static_cast<std::uint32_t>(kImageCapacity), maxRecord));
    return path.string();
}

struct UpdateTiming {
    double seconds = 0;
    std::uint32_t frames = 0;   // 0: the update did not complete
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

// Counters every update bench gives; the ratios need a link that takes time.
void Report(benchmark::State& state, const UpdateTiming& timing,
            std::chrono::microseconds latency) {
    const double link = timing.frames * std::chrono::duration<double>(latency).count();
    const double quietWindow = std::chrono::duration<double>(link::kReplyDeadline).count();
    state.counters["frames"] = timing.frames;
    state.counters["update_ms"] = timing.seconds * 1e3;
    state.counters["link_ms"] = link * 1e3;
    if (link > 0) {
        state.counters["ratio_to_link"] = timing.seconds / link;
        state.counters["old_ratio_to_link_and_quiet"] = timing.seconds / (link + quietWindow);
    }
    // The tool's own time per frame: what is left when the link's time and the simulated
    // wire's timer error are taken out (any quiet window the tool waits included).
    state.counters["host_us_per_frame"] =
        (timing.seconds - link - timing.wireTimerError) / timing.frames * 1e6;
    // How late the simulated wire delivered, per frame: the simulator's, not the tool's.
    state.counters["wire_timer_us_per_frame"] = timing.wireTimerError / timing.frames * 1e6;
}

// Runs the updates; the counters are those of the fastest, the one least disturbed by a
// shared machine (the time column is the mean).
void TimeUpdates(benchmark::State& state, const std::string& path,
                 std::chrono::microseconds latency) {
    std::optional<UpdateTiming> best;
    for (auto _ : state) {
        const UpdateTiming timing = TimeOneUpdate(path, latency);
        if (timing.frames == 0) {
            state.SkipWithError("the update did not complete");
            return;
        }
        state.SetIterationTime(timing.seconds);
        if (!best || timing.seconds < best->seconds) {
            best = timing;
        }
    }
    if (best) {
        Report(state, *best, latency);
    }
}

void BM_LargestImageOverFullSpeedUsb(benchmark::State& state) {
    const std::string path = WriteImage(static_cast<std::uint32_t>(state.range(1)));
    TimeUpdates(state, path, std::chrono::microseconds(state.range(0)));
    std::filesystem::remove(path);
}

// The sample file shipped with the tool: a few frames, where a fixed wait at the end
// would weigh most. Goal: within 1.5 x its link time + 20 ms.
void BM_SampleFileOverFullSpeedUsb(benchmark::State& state) {
    TimeUpdates(state, VERDANTHOS_SAMPLE_FILE, kFullSpeed);
    const double link = state.counters["link_ms"];
    state.counters["goal_ms"] = 1.5 * link + 20;
}

// {per-frame latency in microseconds, largest record in bytes}
BENCHMARK(BM_LargestImageOverFullSpeedUsb)
    ->Args({2000, 4096})
    ->Args({0, 4096})
    ->Args({0, 62})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

BENCHMARK(BM_SampleFileOverFullSpeedUsb)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
