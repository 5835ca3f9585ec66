// Stretches in which a CPU itself ran nothing at all: a virtual machine's host takes a
// vCPU away now and then, and the guest counts that time as CPU time of whichever thread
// was on it. A block of the window thread in such a stretch is the machine's, not ours.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace verdanthos::bench {

class CpuStallWatch {
public:
    using Clock = std::chrono::steady_clock;

    // One watcher per CPU this process may run on, each pinned to its CPU.
    CpuStallWatch();
    ~CpuStallWatch();
    CpuStallWatch(const CpuStallWatch&) = delete;
    CpuStallWatch& operator=(const CpuStallWatch&) = delete;

    // Milliseconds of [from, to] in which `cpu` was seen stopped.
    double StoppedMs(int cpu, Clock::time_point from, Clock::time_point to) const;
    // The longest stop seen on any CPU so far.
    double LongestStopMs() const;

private:
    struct Stop {
        int cpu;
        Clock::time_point from;
        Clock::time_point to;
    };
    void Watch(int cpu);
    void Add(const Stop& stop);

    mutable Mutex m_mutex;
    std::vector<Stop> m_stops GUARDED_BY(m_mutex);
    std::atomic<bool> m_quit{false};
    std::vector<std::thread> m_watchers;
};

}  // namespace verdanthos::bench
