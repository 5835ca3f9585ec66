// The interrupt watch as the OS reaches it: which console events are interrupts, and a
// console event sent to the process arriving at the watch's handler.
#include "platform/interrupts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace verdanthos {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until the watch has handed over `count` interrupts in all.
bool DeliveredReaches(unsigned count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (platform::DeliveredInterrupts() < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

#ifdef _WIN32
// Ctrl-C, Ctrl-Break and closing the console window end an update in order; a log-off or
// a shutdown is the system's and goes on to the next handler.
TEST(InterruptWatch, EachConsoleEventIsTakenOrPassedOn) {
    const struct {
        const char* name;
        unsigned long type;
        bool taken;
    } cases[] = {
        {"Ctrl-C", CTRL_C_EVENT, true},
        {"Ctrl-Break", CTRL_BREAK_EVENT, true},
        {"console closed", CTRL_CLOSE_EVENT, true},
        {"log-off", CTRL_LOGOFF_EVENT, false},
        {"shutdown", CTRL_SHUTDOWN_EVENT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> calls{0};
        const platform::InterruptWatch watch([&calls] { ++calls; }, 130);
        ASSERT_TRUE(watch.Active());
        const unsigned before = platform::DeliveredInterrupts();
        EXPECT_EQ(platform::TakeConsoleEvent(c.type) != 0, c.taken);
        if (c.taken) {
            ASSERT_TRUE(DeliveredReaches(before + 1));
            EXPECT_EQ(calls.load(), 1);
        } else {
            EXPECT_EQ(calls.load(), 0);
        }
    }
}

// The handler is installed where the console finds it: a Ctrl-Break sent to the process
// group reaches the watch.
TEST(InterruptWatch, AConsoleCtrlBreakSentToTheProcessReachesTheWatch) {
    std::atomic<int> calls{0};
    const platform::InterruptWatch watch([&calls] { ++calls; }, 130);
    ASSERT_TRUE(watch.Active());
    const unsigned before = platform::DeliveredInterrupts();
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
        GTEST_SKIP() << "no console to send the event through (error " << GetLastError() << ")";
    }
    ASSERT_TRUE(DeliveredReaches(before + 1));
    EXPECT_EQ(calls.load(), 1);
}
#else
// Each signal that asks the process to end is one interrupt, handed to the watch's thread.
TEST(InterruptWatch, EachSignalThatAsksToEndIsAnInterrupt) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        struct sigaction started {};
        sigaction(signal, nullptr, &started);
        if (started.sa_handler == SIG_IGN) {
            continue;  // ignored when the tests started (nohup): it stays ignored
        }
        std::atomic<int> calls{0};
        const platform::InterruptWatch watch([&calls] { ++calls; }, 130);
        ASSERT_TRUE(watch.Active());
        const unsigned before = platform::DeliveredInterrupts();
        std::raise(signal);
        ASSERT_TRUE(DeliveredReaches(before + 1));
        EXPECT_EQ(calls.load(), 1);
    }
}
#endif

}  // namespace
}  // namespace verdanthos
