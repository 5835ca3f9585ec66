#include "event_loop_busy.h"

#include <dlfcn.h>
#include <sched.h>

namespace verdanthos::bench {

namespace {

// GLib's main-context calls, found in the process at run time: GTK has loaded GLib, and
// the bench needs no GLib headers to build. The poll function's descriptor array is only
// passed on, so it stays opaque.
using PollFunc = int (*)(void*, unsigned, int);
using DefaultContext = void* (*)();
using GetPollFunc = PollFunc (*)(void*);
using SetPollFunc = void (*)(void*, PollFunc);

template <typename Function>
Function Find(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

EventLoopBusyProbe* EventLoopBusyProbe::s_active = nullptr;

EventLoopBusyProbe::EventLoopBusyProbe() {
    const auto defaultContext = Find<DefaultContext>("g_main_context_default");
    const auto getPoll = Find<GetPollFunc>("g_main_context_get_poll_func");
    const auto setPoll = Find<SetPollFunc>("g_main_context_set_poll_func");
    if (s_active != nullptr || !defaultContext || !getPoll || !setPoll) {
        return;
    }
    m_context = defaultContext();
    m_previous = getPoll(m_context);
    if (m_previous == nullptr) {
        return;
    }
    s_active = this;
    m_left = Clock::now();
    m_cpuLeft = sched_getcpu();
    setPoll(m_context, &EventLoopBusyProbe::Poll);
    m_installed = true;
}

EventLoopBusyProbe::~EventLoopBusyProbe() {
    if (m_installed) {
        Find<SetPollFunc>("g_main_context_set_poll_func")(m_context, m_previous);
        s_active = nullptr;
    }
}

int EventLoopBusyProbe::Poll(void* fds, unsigned count, int timeoutMs) {
    EventLoopBusyProbe& probe = *s_active;
    const auto entered = Clock::now();
    const double busy = std::chrono::duration<double, std::milli>(entered - probe.m_left).count();
    if (busy > probe.m_longest.ms) {
        probe.m_longest = {busy, probe.m_left, probe.m_cpuLeft, sched_getcpu()};
    }
    const int result = probe.m_previous(fds, count, timeoutMs);
    probe.m_left = Clock::now();
    probe.m_cpuLeft = sched_getcpu();
    return result;
}

}  // namespace verdanthos::bench
