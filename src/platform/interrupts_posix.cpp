#include "platform/interrupts.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

namespace verdanthos::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr char kInterrupt = 1;
constexpr char kQuit = 0;

// Shared with the signal handler, so plain and lock-free: one watch at a time.
int g_pipe[2] = {-1, -1};          // read end: the watch thread; write end: the destructor
std::atomic<int> g_pipeWrite{-1};  // the handler's copy of g_pipe[1]
std::atomic<int> g_interrupts{0};  // signals so far; the one after g_handedOver exits at once
std::atomic<int> g_exitCode{130};  // what the one after them exits with
std::atomic<int> g_handedOver{1};  // signals passed on to the watch thread
struct sigaction g_previous[std::size(kSignals)];  // the handlers to put back, per signal
struct sigaction g_previousPipe;                   // and SIGPIPE's
std::thread g_thread;                              // the watch thread
std::atomic<unsigned> g_delivered{0};              // interrupts the watch thread has passed on
std::string g_lastWords;  // written by the second; set before the handlers are in place

void OnSignal(int /*signal*/) {
    if (g_interrupts.fetch_add(1) >= g_handedOver.load()) {
        if (!g_lastWords.empty()) {
            [[maybe_unused]] const ssize_t said =
                write(STDERR_FILENO, g_lastWords.data(), g_lastWords.size());
        }
        _exit(g_exitCode.load());
    }
    const int saved = errno;
    const char byte = kInterrupt;
    [[maybe_unused]] const ssize_t written = write(g_pipeWrite.load(), &byte, 1);
    errno = saved;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt, int exitCode,
                               std::string lastWords, const ThreadStart& startThread,
                               int handedOver) {
    // No descriptors left (ulimit -n): not active, and the caller says so rather than run
    // with a signal that would end the process half-way through a record.
    if (pipe2(g_pipe, O_CLOEXEC) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    g_interrupts = 0;
    g_handedOver = handedOver;
    g_exitCode = exitCode;
    g_pipeWrite = g_pipe[1];
    try {
        std::function<void()> body = [onInterrupt = std::move(onInterrupt)] {
            char byte = kQuit;
            while (true) {
                const ssize_t got = read(g_pipe[0], &byte, 1);
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got != 1 || byte == kQuit) {
                    return;
                }
                onInterrupt();
                ++g_delivered;
            }
        };
        g_thread = startThread ? startThread(std::move(body)) : std::thread(std::move(body));
    } catch (const std::system_error&) {
        // No thread to hand interrupts to: not active, and the caller says so.
        close(g_pipe[0]);
        close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
        g_pipeWrite = -1;
        return;
    }
    g_lastWords = std::move(lastWords);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], nullptr, &g_previous[i]);
        // A hang-up ignored when the program started (nohup, so that an SSH logout leaves
        // the update running) stays ignored.
        if (kSignals[i] == SIGHUP && g_previous[i].sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(kSignals[i], &action, nullptr);
    }
    // A reader that went away (Ctrl-C ends `| tee` too) makes writes fail instead of ending
    // the process in the middle of a record.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &g_previousPipe);
    active_ = true;
}

InterruptWatch::~InterruptWatch() {
    if (!active_) {
        return;
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    sigaction(SIGPIPE, &g_previousPipe, nullptr);
    g_lastWords.clear();
    const char byte = kQuit;
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    g_thread.join();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_pipeWrite = -1;
}

unsigned DeliveredInterrupts() {
    return g_delivered.load();
}

void RaiseInterrupt() {
    std::raise(SIGINT);
}

}  // namespace verdanthos::platform
