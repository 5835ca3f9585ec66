// The wait for modules through their restart into their loader: when each went, whether it
// came back, and what that makes of it at a given time. It reads no clock and takes no
// lock: its owner gives the time and keeps it under its own lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace verdanthos::session {

class RestartWait {
public:
    using Clock = std::chrono::steady_clock;

    enum class State {
        Running,      // not restarting: its session has the word
        Waiting,      // restarting, its deadline still ahead
        Back,         // came back in time: its session has the word again
        Interrupted,  // the user asked to stop while it restarted; final
        TimedOut,     // not back by its deadline; final
    };

    // modules: how many, numbered from 0; timeout: how long each may take to come back.
    RestartWait(std::size_t modules, std::chrono::milliseconds timeout);

    // The module went into its restart at now.
    void Began(std::size_t module, Clock::time_point now);
    // The module is back, or its session ended: the wait for it is over.
    void CameBack(std::size_t module);
    // The user asked to stop: a module restarting now or later is not waited for.
    void Interrupt();

    // Where the module stands at now. Coming back wins over an interrupt, an interrupt over
    // the deadline, as long as Decide has not settled it yet.
    State Decide(std::size_t module, Clock::time_point now);
    // The earliest deadline of the modules still waiting, as Decide last left them.
    std::optional<Clock::time_point> NextDeadline() const;

private:
    struct Module {
        State state = State::Running;
        Clock::time_point deadline{};
    };
    static bool Settled(const Module& module) {
        return module.state == State::Interrupted || module.state == State::TimedOut;
    }

    const std::chrono::milliseconds timeout_;
    bool interrupted_ = false;
    std::vector<Module> modules_;
};

}  // namespace verdanthos::session
