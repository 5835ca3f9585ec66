/*
 * Collects the outcome of several sessions and lets one thread wait for all of them. The handlers
 * from EventsFor pass lines on to lines_ and note outcomes and restarts under mutex_; WaitForAll
 * sleeps on changed_ and looks at every module again after each wake-up. A module that restarts
 * has no outcome yet: it gets one from its resumed session, from its deadline or from Interrupt.
 * Where both locks are held, mutex_ is taken before the one inside lines_, so lines_ must never
 * call back into the board.
 */
#include "cli/module_board.h"

#include "update/messages.h"

namespace verdanthos::cli {

ModuleBoard::ModuleBoard(ModuleLines& lines, std::chrono::milliseconds restartTimeout)
    : lines_(lines),
      restartSeconds_(static_cast<double>(restartTimeout.count()) / 1000),
      modules_(lines.Count()),
      restart_(lines.Count(), restartTimeout) {}

// The handlers keep this and the module's number, so the board must outlive their use, and module
// must be below lines_.Count(), which is not checked.
session::SessionEvents ModuleBoard::EventsFor(std::size_t module) {
    session::SessionEvents events;
    events.log = [this, module](const session::LogEvent& event) {
        MutexLock lock(mutex_);
        // During the restart only a scan that finds no match speaks on its own; any other
        // word comes from the resumed run: the module is back, the wait for it is over.
        if (event.text != verdanthos::msg::kDisconnected) {
            restart_.CameBack(module);
        }
        lines_.Log(module, event);
    };
    events.progress = [this, module](const session::ProgressEvent& event) {
        lines_.Progress(module, event);
    };
    events.message = [this, module](const session::MessageEvent& event) {
        lines_.Message(module, event.text);
    };
    // Without JSON, lines_ writes nothing for stages and records, so these two handlers stay
    // unset.
    if (lines_.Json()) {
        events.stage = [this, module](UpdateStage stage) { lines_.Stage(module, stage); };
        events.record = [this, module](const RecordAttempt& record) {
            lines_.Record(module, record);
        };
    }
    events.finished = [this, module](UpdateOutcome outcome) {
        MutexLock lock(mutex_);
        Module& state = modules_[module];
        // The first outcome stands: a module given up on after its deadline stays AwaitingRestart
        // even if its session completes later.
        if (state.outcome) {
            return;  // given up on already
        }
        if (outcome == UpdateOutcome::AwaitingRestart) {
            // The session resumes by itself when the loader arrives.
            restart_.Began(module, Clock::now());
            // The resumed download counts from 0 again, and its tenths must be said anew.
            lines_.ProgressRestarts(module);
        } else {
            state.outcome = outcome;
            state.ended = Clock::now();
            restart_.CameBack(module);
        }
        // Signalled for a restart as well: the waiting thread may be asleep without a deadline and
        // has to take up the new one.
        changed_.SignalAll();
    };
    return events;
}

void ModuleBoard::Interrupt() {
    MutexLock lock(mutex_);
    // Only the request is recorded here; WaitForAll turns it into outcomes when it wakes.
    restart_.Interrupt();
    changed_.SignalAll();
}

void ModuleBoard::WaitForAll() {
    MutexLock lock(mutex_);
    while (true) {
        // One reading of the clock serves the whole pass, so all modules are judged by the same
        // moment.
        const auto now = Clock::now();
        bool done = true;
        for (std::size_t module = 0; module < modules_.size(); ++module) {
            Module& state = modules_[module];
            if (state.outcome) {
                continue;
            }
            switch (restart_.Decide(module, now)) {
                case RestartWait::State::Interrupted:
                    // Settling a module leaves done as it is, so a pass that settles the last open
                    // one returns without sleeping again.
                    state.outcome = UpdateOutcome::Interrupted;
                    state.ended = now;
                    break;
                case RestartWait::State::TimedOut:
                    state.outcome = UpdateOutcome::AwaitingRestart;
                    state.ended = now;
                    lines_.Note(module, NoRestartNote(restartSeconds_));
                    break;
                case RestartWait::State::Running:
                case RestartWait::State::Waiting:
                case RestartWait::State::Back:
                    done = false;  // its session has the word, or its deadline is ahead
                    break;
            }
        }
        if (done) {
            return;
        }
        // A wake-up proves nothing by itself, whether by signal, deadline or chance: the loop
        // decides every open module afresh.
        if (const auto next = restart_.NextDeadline()) {
            changed_.WaitUntil(*next);
        } else {
            changed_.Wait();
        }
    }
}

std::vector<ModuleBoard::Module> ModuleBoard::Modules() const {
    MutexLock lock(mutex_);
    return modules_;
}

}  // namespace verdanthos::cli
