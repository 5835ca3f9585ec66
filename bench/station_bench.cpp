// The station: three modules plugged in at once against one alone (the largest image over
// full-speed USB timing; the ratio of the times is the figure, 1 meaning three take no
// longer than one), and a station left waiting with nothing plugged in: its CPU time
// against the wall time (VERDANTHOS_IDLE_SECONDS, 60 by default, is how long it waits).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include "base/mutex.h"
#include "cli/station/session_module_runner.h"
#include "cli/station/station.h"
#include "platform/sha256.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "update/update_text.h"

namespace {

using namespace verdanthos;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;

// This process's CPU time so far, all threads, user and system.
double CpuSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) /
               1e7;
    };
    return seconds(kernel) + seconds(user);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#endif
}

// Counts the runs that ended, and whether each was an update.
class CountingView : public cli::StationView {
public:
    void Checked(const std::string&, const std::string&) override {}
    void RunStarted(const cli::ModuleRunRequest&) override {}
    void Progress(const std::string&, int) override {}
    void RunEnded(const cli::ModuleRunResult& result) override {
        MutexLock lock(mutex_);
        ++ended_;
        failed_ += result.exitCode != 0 ? 1 : 0;
        changed_.SignalAll();
    }
    void Left(const std::string&) override {}
    void Skipped(const std::string&, const std::string&) override {}
    void ReportFailed(const std::string&, const std::string&) override {}
    void FileChanged(const std::string&) override {}
    void Draining(std::size_t) override {}
    void Interrupting(std::size_t) override {}
    void Finished(const cli::StationSummary&) override {}

    // False when any run failed.
    bool WaitEnded(std::size_t count) {
        MutexLock lock(mutex_);
        while (ended_ < count) {
            changed_.Wait();
        }
        return failed_ == 0;
    }

private:
    Mutex mutex_;
    CondVar changed_{mutex_};
    std::size_t ended_ GUARDED_BY(mutex_) = 0;
    std::size_t failed_ GUARDED_BY(mutex_) = 0;
};

struct StationOnBus {
    explicit StationOnBus(const std::string& path, std::chrono::microseconds latency)
        : path_(path), bus({latency}) {
        const auto bytes = cli::ReadStationFile(path_);
        digest = *platform::Sha256(*bytes);
    }
    ~StationOnBus() {
        drain.Raise();
        if (thread.joinable()) {
            thread.join();
        }
    }
    void Start() {
        station = std::make_unique<cli::Station>(
            bus, runner,
            cli::StationRequest{kVid,
                                kPid,
                                path_,
                                std::filesystem::path(path_).filename().string(),
                                std::chrono::seconds(30),
                                false,
                                digest,
                                {}},
            view, nullptr);
        thread = std::thread([this] { station->Run(drain, now); });
    }

    const std::string path_;
    std::vector<std::unique_ptr<sim::SimulatedModule>> modules;
    sim::SimulatedBus bus;
    cli::SessionModuleRunner runner{bus};
    CountingView view;
    platform::Sha256Digest digest{};
    cli::StopRequest drain;
    cli::StopRequest now;
    std::unique_ptr<cli::Station> station;
    std::thread thread;
};

std::string WriteImage(std::uint32_t size) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("Verdanthos_station_bench_" + std::to_string(size) + ".led");
    std::ofstream(path, std::ios::binary) << sim::ToUpdateText(sim::MakeImageOfSize(size, 4096));
    return path.string();
}

// Seconds from the station's start to the last of that many runs' end, each module in its
// loader and plugged in at start; 0 if one failed.
double TimeStation(std::size_t modules, const std::string& path,
                   std::chrono::microseconds latency) {
    StationOnBus s(path, latency);
    sim::FaultPlan plan;
    plan.startInLoader = true;
    for (std::size_t i = 0; i < modules; ++i) {
        s.modules.push_back(std::make_unique<sim::SimulatedModule>(plan));
        s.bus.AddModule("usb-" + std::to_string(i + 1), kVid, kPid, *s.modules.back());
    }
    const auto start = Clock::now();
    s.Start();
    const bool ok = s.view.WaitEnded(modules);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok ? seconds : 0;
}

void BM_StationThreeModulesAgainstOne(benchmark::State& state) {
    const auto latency = std::chrono::microseconds(state.range(0));
    const std::string path = WriteImage(static_cast<std::uint32_t>(state.range(1)));
    double one = 0;
    double three = 0;
    for (auto _ : state) {
        one = TimeStation(1, path, latency);
        three = TimeStation(3, path, latency);
        if (one == 0 || three == 0) {
            state.SkipWithError("an update did not complete");
            break;
        }
        state.SetIterationTime(three);
    }
    std::filesystem::remove(path);
    state.counters["one_module_s"] = one;
    state.counters["three_modules_s"] = three;
    // Three at once against one alone; the aim is 1.05 at most.
    state.counters["ratio_to_one"] = one > 0 ? three / one : 0;
}

// {per-frame latency in microseconds, image size in bytes}
BENCHMARK(BM_StationThreeModulesAgainstOne)
    ->Args({2000, static_cast<std::int64_t>(verdanthos::kImageCapacity)})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

double IdleSeconds() {
    const char* const text = std::getenv("VERDANTHOS_IDLE_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 60.0;
    return seconds > 0 ? seconds : 60.0;
}

void BM_StationIdle(benchmark::State& state) {
    const std::string path = WriteImage(4096);
    const double idle = IdleSeconds();
    double share = 0;
    for (auto _ : state) {
        StationOnBus s(path, std::chrono::microseconds(2000));
        s.Start();
        // Settled first: the station's start (its thread, the file's check) is no idle time.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double cpuBefore = CpuSeconds();
        const auto wallBefore = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(idle));
        const double cpu = CpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        share = cpu / wall;
        state.SetIterationTime(wall);
    }
    std::filesystem::remove(path);
    state.counters["idle_s"] = idle;
    // The whole process's CPU time against the wall time, in percent; the aim is < 0.1.
    state.counters["cpu_percent"] = share * 100;
}
BENCHMARK(BM_StationIdle)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
