// How long the window thread stays away from its event loop's wait: each stretch from
// leaving the main loop's poll to entering it again is event handling and painting, the
// time in which the window cannot answer. A timer firing late shows that plus the time
// the machine took to wake the thread; this shows the thread's own part.
#pragma once

#include <chrono>

namespace verdanthos::bench {

class EventLoopBusyProbe {
public:
    using Clock = std::chrono::steady_clock;
    struct Stretch {
        double ms = 0;
        Clock::time_point start;
        int cpuAtStart = 0;
        int cpuAtEnd = 0;
    };

    // Window thread; counts from now, as if the thread had just left its wait. False
    // from Installed() where the main loop's poll cannot be wrapped.
    EventLoopBusyProbe();
    ~EventLoopBusyProbe();
    EventLoopBusyProbe(const EventLoopBusyProbe&) = delete;
    EventLoopBusyProbe& operator=(const EventLoopBusyProbe&) = delete;

    bool Installed() const { return m_installed; }
    const Stretch& Longest() const { return m_longest; }

private:
    using PollFunc = int (*)(void* fds, unsigned count, int timeoutMs);
    static int Poll(void* fds, unsigned count, int timeoutMs);

    static EventLoopBusyProbe* s_active;
    bool m_installed = false;
    void* m_context = nullptr;
    PollFunc m_previous = nullptr;
    Clock::time_point m_left;
    int m_cpuLeft = 0;
    Stretch m_longest;
};

}  // namespace verdanthos::bench
