#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include "platform/resize_watch.h"

namespace verdanthos::platform {
namespace {

constexpr char kResize = 1;
constexpr char kQuit = 0;

// Shared with the signal handler, so plain and lock-free: one watch at a time.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_pipeWrite{-1};
struct sigaction g_previous;
std::thread g_thread;

void OnResize(int /*signal*/) {
    const int saved = errno;
    const char byte = kResize;
    // A full pipe already holds a change not yet told: nothing is lost.
    [[maybe_unused]] const ssize_t written = write(g_pipeWrite.load(), &byte, 1);
    errno = saved;
}

}  // namespace

ResizeWatch::ResizeWatch(std::function<void()> onResize) {
    if (pipe2(g_pipe, O_CLOEXEC) != 0) {
        return;
    }
    // The handler never waits on a pipe the watch is slow to read.
    fcntl(g_pipe[1], F_SETFL, fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    g_pipeWrite = g_pipe[1];
    g_thread = std::thread([onResize = std::move(onResize)] {
        char bytes[64];
        while (true) {
            const ssize_t got = read(g_pipe[0], bytes, sizeof bytes);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0 || bytes[got - 1] == kQuit) {
                return;
            }
            onResize();  // once for all the changes read together
        }
    });
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &g_previous);
    active_ = true;
}

ResizeWatch::~ResizeWatch() {
    if (!active_) {
        return;
    }
    sigaction(SIGWINCH, &g_previous, nullptr);
    const char byte = kQuit;
    // Blocking again, so that the last word cannot be dropped by a full pipe.
    fcntl(g_pipe[1], F_SETFL, fcntl(g_pipe[1], F_GETFL) & ~O_NONBLOCK);
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    g_thread.join();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_pipeWrite = -1;
}

void RaiseResize() {
    std::raise(SIGWINCH);
}

}  // namespace verdanthos::platform
