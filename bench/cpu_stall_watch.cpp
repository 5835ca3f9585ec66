#include "cpu_stall_watch.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

namespace verdanthos::bench {

namespace {

using namespace std::chrono_literals;

constexpr auto kPeriod = 1ms;
// How late a 1 ms sleep wakes on a machine that runs it (measured: 80-100 us in a
// virtual machine, beyond it rarely); later than kStopThreshold, beyond the time the
// watcher waited for its CPU, the CPU was gone for all but kUsualLateness of it.
constexpr auto kUsualLateness = 100us;
constexpr auto kStopThreshold = 400us;

// Time this thread has waited on a run queue (the guest's own contention), from the
// scheduler's statistics; zero where they are not kept.
std::chrono::nanoseconds RunQueueWait() {
    std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    if (file == nullptr) {
        return {};
    }
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
    std::fclose(file);
    return std::chrono::nanoseconds(read == 2 ? waiting : 0);
}

}  // namespace

CpuStallWatch::CpuStallWatch() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            m_watchers.emplace_back([this, cpu] { Watch(cpu); });
        }
    }
}

CpuStallWatch::~CpuStallWatch() {
    m_quit = true;
    for (std::thread& watcher : m_watchers) {
        watcher.join();
    }
}

void CpuStallWatch::Watch(int cpu) {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    if (pthread_setaffinity_np(pthread_self(), sizeof only, &only) != 0) {
        return;
    }
    auto waited = RunQueueWait();
    auto due = Clock::now() + kPeriod;
    while (!m_quit) {
        std::this_thread::sleep_until(due);
        const auto woke = Clock::now();
        const auto nowWaited = RunQueueWait();
        // Late, and not because another thread of the guest had the CPU: the CPU was gone.
        const auto late = (woke - due) - (nowWaited - waited);
        if (late > kStopThreshold) {
            const auto stopped = late - kUsualLateness;
            Add({cpu, woke - std::chrono::duration_cast<Clock::duration>(stopped), woke});
        }
        waited = nowWaited;
        due = woke + kPeriod;
    }
}

void CpuStallWatch::Add(const Stop& stop) {
    MutexLock lock(m_mutex);
    m_stops.push_back(stop);
}

double CpuStallWatch::StoppedMs(int cpu, Clock::time_point from, Clock::time_point to) const {
    MutexLock lock(m_mutex);
    Clock::duration total{};
    for (const Stop& stop : m_stops) {
        const auto begin = std::max(stop.from, from);
        const auto end = std::min(stop.to, to);
        if (stop.cpu == cpu && end > begin) {
            total += end - begin;
        }
    }
    return std::chrono::duration<double, std::milli>(total).count();
}

double CpuStallWatch::LongestStopMs() const {
    MutexLock lock(m_mutex);
    Clock::duration longest{};
    for (const Stop& stop : m_stops) {
        longest = std::max(longest, stop.to - stop.from);
    }
    return std::chrono::duration<double, std::milli>(longest).count();
}

}  // namespace verdanthos::bench
