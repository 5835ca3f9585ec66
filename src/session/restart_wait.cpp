/*
 * Keeps a state and a deadline for each module. Began starts a wait and CameBack ends it, while
 * Decide alone turns a waiting module into Interrupted or TimedOut, so a passed deadline has no
 * effect until Decide is called. A module number out of range throws from at().
 */
#include "session/restart_wait.h"

namespace verdanthos::session {

RestartWait::RestartWait(std::size_t modules, std::chrono::milliseconds timeout)
    : timeout_(timeout), modules_(modules) {}

void RestartWait::Began(std::size_t module, Clock::time_point now) {
    Module& m = modules_.at(module);
    // Any other state starts a fresh wait, so a repeated call moves the deadline.
    if (Settled(m)) {
        return;  // given up on already
    }
    m.state = State::Waiting;
    m.deadline = now + timeout_;
}

void RestartWait::CameBack(std::size_t module) {
    Module& m = modules_.at(module);
    if (m.state == State::Waiting) {
        m.state = State::Back;
    }
}

void RestartWait::Interrupt() {
    interrupted_ = true;
}

RestartWait::State RestartWait::Decide(std::size_t module, Clock::time_point now) {
    Module& m = modules_.at(module);
    if (m.state == State::Waiting) {
        // Given up on: a later arrival changes nothing.
        if (interrupted_) {
            m.state = State::Interrupted;
        } else if (m.deadline <= now) {
            // The deadline itself is already too late: due at 5000 ms, asked at 5000 ms, it times
            // out.
            m.state = State::TimedOut;
        }
    }
    return m.state;
}

std::optional<RestartWait::Clock::time_point> RestartWait::NextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const Module& m : modules_) {
        // A deadline already passed still counts here until Decide settles its module.
        if (m.state == State::Waiting && (!next || m.deadline < *next)) {
            next = m.deadline;
        }
    }
    return next;
}

}  // namespace verdanthos::session
