#include "platform/interrupts.h"

#include <windows.h>

#include <atomic>
#include <system_error>
#include <thread>

namespace verdanthos::platform {
namespace {

// Shared with the console's handler, which Windows runs on a thread of its own.
std::atomic<int> g_interrupts{0};      // events so far; the one after g_handedOver exits
std::atomic<int> g_exitCode{130};      // what the one after them exits with
std::atomic<int> g_handedOver{1};      // events passed on to the watch thread
HANDLE g_interrupt = nullptr;          // set by the handler
HANDLE g_quit = nullptr;               // set when the watch ends
std::thread g_thread;                  // the watch thread
std::atomic<unsigned> g_delivered{0};  // interrupts the watch thread has passed on
std::string g_lastWords;               // written by the second; set before the handler is in

BOOL WINAPI OnConsoleEvent(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            break;
        default:
            return FALSE;
    }
    if (g_interrupts.fetch_add(1) >= g_handedOver.load()) {
        if (!g_lastWords.empty()) {
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), g_lastWords.data(),
                      static_cast<DWORD>(g_lastWords.size()), &written, nullptr);
        }
        ExitProcess(static_cast<UINT>(g_exitCode.load()));
    }
    SetEvent(g_interrupt);
    return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt, int exitCode,
                               std::string lastWords, const ThreadStart& startThread,
                               int handedOver) {
    g_lastWords = std::move(lastWords);
    g_interrupt = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_interrupt == nullptr || g_quit == nullptr) {
        return;
    }
    g_interrupts = 0;
    g_handedOver = handedOver;
    g_exitCode = exitCode;
    try {
        std::function<void()> body = [onInterrupt = std::move(onInterrupt)] {
            const HANDLE handles[] = {g_quit, g_interrupt};
            while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
                onInterrupt();
                ++g_delivered;
            }
        };
        g_thread = startThread ? startThread(std::move(body)) : std::thread(std::move(body));
    } catch (const std::system_error&) {
        return;  // no thread to hand interrupts to: not active, and the caller says so
    }
    if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
        SetEvent(g_quit);  // no handler: Ctrl-C would end the process half-way through a record
        g_thread.join();
        return;
    }
    active_ = true;
}

InterruptWatch::~InterruptWatch() {
    if (active_) {
        SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
        SetEvent(g_quit);
        g_thread.join();
    }
    if (g_interrupt != nullptr) {
        CloseHandle(g_interrupt);
    }
    if (g_quit != nullptr) {
        CloseHandle(g_quit);
    }
    g_interrupt = g_quit = nullptr;
}

int TakeConsoleEvent(unsigned long type) {
    return OnConsoleEvent(type);
}

unsigned DeliveredInterrupts() {
    return g_delivered.load();
}

void RaiseInterrupt() {
    OnConsoleEvent(CTRL_C_EVENT);
}

}  // namespace verdanthos::platform
