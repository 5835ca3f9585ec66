// Ctrl-C, Ctrl-Break and the signals that ask a process to end (SIGINT, SIGTERM, SIGHUP),
// turned into a call on a thread of the watch's own: the OS handler only counts and wakes
// that thread. One file per OS implements it.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace verdanthos::platform {

class InterruptWatch {
public:
    // Starts the watch's thread (tests give one that throws std::system_error, as a system
    // short of threads does).
    using ThreadStart = std::function<std::thread(std::function<void()> body)>;

    // From here on, the first interrupts (handedOver of them) each call onInterrupt on the
    // watch's thread; the one after them writes lastWords to standard error, as they are,
    // and ends the process at once with exitCode.
    InterruptWatch(std::function<void()> onInterrupt, int exitCode, std::string lastWords = {},
                   const ThreadStart& startThread = nullptr, int handedOver = 1);
    // Puts the handlers that were there before back.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The watch is in place (the OS let it install its handlers). Without the descriptors
    // or the thread it needs it is not, and nothing was changed: the signals still end the
    // process as they would without a watch.
    bool Active() const { return active_; }

private:
    bool active_ = false;
};

// How many interrupts watches have handed over so far, counted after onInterrupt returned
// (tests wait on it).
unsigned DeliveredInterrupts();

#ifdef _WIN32
// The console handler a watch installs, as the console calls it: Ctrl-C, Ctrl-Break and
// the console's close are interrupts (true: taken), anything else goes on to the next
// handler (false).
int TakeConsoleEvent(unsigned long type);
#endif

// Delivers an interrupt to this process as the user would (SIGINT; on Windows, what the
// console's Ctrl-C does), from any thread.
void RaiseInterrupt();

}  // namespace verdanthos::platform
