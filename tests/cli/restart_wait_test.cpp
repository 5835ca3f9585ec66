// The wait through a restart, driven with time points given in: no clock, no sleep.
#include "cli/restart_wait.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace verdanthos::cli {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// RestartWait itself; in the unnamed namespace below it would not be found, and a failed
// comparison would not show the state's name. A value outside the enumerators falls past the
// switch and prints as its number.
void PrintTo(RestartWait::State state, std::ostream* out) {
    switch (state) {
        case RestartWait::State::Running:
            *out << "Running";
            return;
        case RestartWait::State::Waiting:
            *out << "Waiting";
            return;
        case RestartWait::State::Back:
            *out << "Back";
            return;
        case RestartWait::State::Interrupted:
            *out << "Interrupted";
            return;
        case RestartWait::State::TimedOut:
            *out << "TimedOut";
            return;
    }
    *out << static_cast<int>(state);
}

namespace {

using namespace std::chrono_literals;
using State = RestartWait::State;
using std::chrono::milliseconds;

// Used by each case that gives no timeout of its own. A restart begun at 100 ms then has its
// deadline at 1100 ms.
constexpr milliseconds kTimeout = 1000ms;
const RestartWait::Clock::time_point kStart{};  // every "at" counts from here

// One thing that happens to the wait, or one look at it.
struct Step {
    // Picks the call the test makes, and with it the fields that count: Begin and Decide use
    // module and at, ComeBack uses module, Interrupt uses none, Next uses next. The others keep
    // their defaults and are not read.
    enum class Do { Begin, ComeBack, Interrupt, Decide, Next } what;
    std::size_t module = 0;
    milliseconds at{};                   // Begin, Decide
    State state = State::Running;        // what Decide gives
    std::optional<milliseconds> next{};  // what NextDeadline gives
};

Step Begin(std::size_t module, milliseconds at) {
    return {Step::Do::Begin, module, at};
}
Step ComeBack(std::size_t module) {
    return {Step::Do::ComeBack, module};
}
// Takes no module: an interrupt is told to the wait as a whole, and Decide then works out which
// modules it ends.
Step Interrupt() {
    return {Step::Do::Interrupt};
}
Step Decide(std::size_t module, milliseconds at, State state) {
    return {Step::Do::Decide, module, at, state};
}
// The braces are filled in declaration order, so module, at and state need placeholders before
// next; reordering the fields of Step would break these helpers.
Step Next(std::optional<milliseconds> next) {
    return {Step::Do::Next, 0, {}, {}, next};
}

// Each case is a script played against a fresh wait. Decide does more than look: once it has given
// TimedOut or Interrupted, a later return leaves that module as it was. Until then the facts are
// weighed in a fixed order: a return beats an interrupt, and an interrupt beats a passed deadline.
// Back is not final, since another Begin opens a new wait.
TEST(RestartWait, DecidesEachModuleFromItsRestartItsReturnAndTheInterrupt) {
    struct Case {
        std::string name;
        std::size_t modules;
        std::vector<Step> steps;
        milliseconds timeout = kTimeout;
    };
    // The deadline itself counts as too late: begun at 100 ms, a module is Waiting at 1099 ms and
    // TimedOut at 1100 ms. With four modules, starts at 200, 300 and 500 ms give deadlines of
    // 1200, 1300 and 1500 ms; NextDeadline moves from 1200 to 1300 once module 2 is back, and to
    // 1500 once module 0 has been decided as timed out.
    const Case cases[] = {
        {"never restarted",
         1,
         {Decide(0, 0ms, State::Running), Decide(0, 5000ms, State::Running), Next(std::nullopt)}},
        {"restart, then back in time",
         1,
         {Begin(0, 100ms), Decide(0, 100ms, State::Waiting), Next(1100ms),
          Decide(0, 1099ms, State::Waiting), ComeBack(0), Decide(0, 1099ms, State::Back),
          Decide(0, 5000ms, State::Back), Next(std::nullopt)}},
        {"restart, then the deadline",
         1,
         {Begin(0, 100ms), Decide(0, 1099ms, State::Waiting), Decide(0, 1100ms, State::TimedOut),
          Next(std::nullopt)}},
        {"timed out: a later arrival changes nothing",
         1,
         {Begin(0, 0ms), Decide(0, 2000ms, State::TimedOut), ComeBack(0),
          Decide(0, 2000ms, State::TimedOut), Begin(0, 3000ms),
          Decide(0, 3000ms, State::TimedOut)}},
        {"back before anyone looked, though the deadline has passed",
         1,
         {Begin(0, 0ms), ComeBack(0), Decide(0, 5000ms, State::Back)}},
        {"no time at all: timed out at once",
         1,
         {Begin(0, 0ms), Next(0ms), Decide(0, 0ms, State::TimedOut)},
         0ms},
        {"restart, then an interrupt",
         1,
         {Begin(0, 0ms), Decide(0, 500ms, State::Waiting), Interrupt(),
          Decide(0, 500ms, State::Interrupted), ComeBack(0), Decide(0, 600ms, State::Interrupted),
          Next(std::nullopt)}},
        {"an interrupt wins over the deadline",
         1,
         {Begin(0, 0ms), Interrupt(), Decide(0, 5000ms, State::Interrupted)}},
        {"back wins over an interrupt not yet decided",
         1,
         {Begin(0, 0ms), Interrupt(), ComeBack(0), Decide(0, 500ms, State::Back)}},
        {"an interrupt while not restarting is not one during the restart",
         1,
         {Interrupt(), Decide(0, 0ms, State::Running), Decide(0, 5000ms, State::Running),
          Next(std::nullopt)}},
        {"an interrupt after coming back is not one during the restart",
         1,
         {Begin(0, 0ms), ComeBack(0), Interrupt(), Decide(0, 500ms, State::Back)}},
        {"an interrupt before the restart holds for it",
         1,
         {Interrupt(), Decide(0, 0ms, State::Running), Begin(0, 100ms),
          Decide(0, 100ms, State::Interrupted)}},
        {"a second restart after coming back has a deadline of its own",
         1,
         {Begin(0, 0ms), Decide(0, 900ms, State::Waiting), ComeBack(0),
          Decide(0, 900ms, State::Back), Begin(0, 3000ms), Decide(0, 3000ms, State::Waiting),
          Next(4000ms), Decide(0, 3999ms, State::Waiting), Decide(0, 4000ms, State::TimedOut)}},
        {"several modules: the next deadline is the earliest of those still waiting",
         4,
         {Begin(2, 200ms), Begin(0, 300ms), Begin(1, 500ms), Next(1200ms),
          Decide(3, 600ms, State::Running), ComeBack(2), Next(1300ms),
          Decide(2, 1300ms, State::Back), Decide(0, 1300ms, State::TimedOut),
          Decide(1, 1300ms, State::Waiting), Next(1500ms), Decide(1, 1499ms, State::Waiting),
          Decide(1, 1500ms, State::TimedOut), Decide(3, 1500ms, State::Running),
          Next(std::nullopt)}},
        {"several modules: an interrupt ends only the restarting ones",
         3,
         {Begin(0, 0ms), Begin(2, 100ms), ComeBack(2), Interrupt(),
          Decide(0, 500ms, State::Interrupted), Decide(1, 500ms, State::Running),
          Decide(2, 500ms, State::Back), Next(std::nullopt)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestartWait wait(c.modules, c.timeout);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // The steps share one EXPECT_EQ per kind, so a failure needs the index to tell which
            // step of the case it was.
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = c.steps[i];
            switch (step.what) {
                case Step::Do::Begin:
                    wait.Began(step.module, kStart + step.at);
                    break;
                case Step::Do::ComeBack:
                    wait.CameBack(step.module);
                    break;
                case Step::Do::Interrupt:
                    wait.Interrupt();
                    break;
                case Step::Do::Decide:
                    EXPECT_EQ(wait.Decide(step.module, kStart + step.at), step.state);
                    break;
                case Step::Do::Next: {
                    // As milliseconds from the start, so that a failure reads.
                    std::optional<milliseconds::rep> next;
                    // Empty when no module is waiting any more, which leaves next empty too.
                    if (const auto deadline = wait.NextDeadline()) {
                        next = std::chrono::duration_cast<milliseconds>(*deadline - kStart).count();
                    }
                    std::optional<milliseconds::rep> expected;
                    if (step.next) {
                        expected = step.next->count();
                    }
                    // Comparing the optionals tells no deadline at all apart from a deadline at 0
                    // ms.
                    EXPECT_EQ(next, expected);
                    break;
                }
            }
        }
    }
}

// The seconds are written in their short form: 30 gives "30", not the "30.000000" that
// std::to_string would make of a double, and 0.2 keeps its fraction.
TEST(RestartWait, TheNoteNamesTheSecondsAsGiven) {
    struct Case {
        double seconds;
        std::string note;
    };
    const Case cases[] = {
        {30, "Error: the device did not come back within 30 s after restarting"},
        {0.2, "Error: the device did not come back within 0.2 s after restarting"},
        {0, "Error: the device did not come back within 0 s after restarting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(NoRestartNote(c.seconds), c.note);
    }
}

}  // namespace
}  // namespace verdanthos::cli
