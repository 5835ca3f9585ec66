// Where each module of --all stands, as its session's events tell it: every session writes
// to the board, the main thread waits on it for every outcome.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/mutex.h"
#include "cli/module_lines.h"
#include "cli/restart_wait.h"
#include "session/session.h"

namespace verdanthos::cli {

class ModuleBoard {
public:
    using Clock = std::chrono::steady_clock;

    struct Module {
        std::optional<UpdateOutcome> outcome;  // the last word: nothing it says later counts
        Clock::time_point ended{};             // when the outcome came
    };

    // One module for each of lines' modules, numbered alike; restartTimeout: how long each
    // may take to come back in its loader after it restarted.
    ModuleBoard(ModuleLines& lines, std::chrono::milliseconds restartTimeout);

    // What the module's session is given: its lines go to lines, its word here.
    session::SessionEvents EventsFor(std::size_t module);

    // The user asked to stop: a module still on its way back from its restart is not
    // waited for (its session drops a later arrival); the others end between two records.
    void Interrupt();

    // Waits until every module has its outcome; one that does not come back from its
    // restart in time gets AwaitingRestart, and a note.
    void WaitForAll();

    std::vector<Module> Modules() const;

private:
    // Written to under mutex_ where a line goes with a change of state, so that a module's
    // lines keep the order in which the board saw them.
    ModuleLines& lines_;
    const double restartSeconds_;  // as the note says it
    mutable Mutex mutex_;
    CondVar changed_{mutex_};
    std::vector<Module> modules_ GUARDED_BY(mutex_);
    RestartWait restart_ GUARDED_BY(mutex_);
};

}  // namespace verdanthos::cli
