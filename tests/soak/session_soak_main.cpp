// The chaos soak through the real session thread, transport and simulated bus, in real
// time, for long runs under the sanitizers (scripts/soak.sh).
// Usage: chaos_soak_session [--two-sessions] [FIRST_SEED [COUNT]]
// With --two-sessions two sessions update the one module at the same time: one of them is
// refused unless the other has already ended, and no "completed" may stand over a flash
// that differs from the image.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/session.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "soak/random_plan.h"
#include "soak/soak_check.h"
#include "support/temp_dir.h"

namespace verdanthos::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;

// Generous: every frame timing out twenty times over would still end well inside it.
constexpr auto kRunLimit = 30min;

// What one session's update tells.
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<UpdateOutcome> outcome;
    std::vector<std::string> log;
    // Asked to stop once the module has received the plan's stop frame, between records.
    std::atomic<session::Session*> session{nullptr};

    session::SessionEvents Events(const SoakPlan& soak, const sim::SimulatedModule& module) {
        session::SessionEvents events;
        events.record = [this, &soak, &module](const RecordAttempt&) {
            session::Session* running = session.load();
            if (soak.stopAtDataFrame != 0 && running != nullptr &&
                module.DataFramesReceived() >= soak.stopAtDataFrame) {
                running->RequestStop();
            }
        };
        events.log = [this](const session::LogEvent& event) {
            std::lock_guard lock(mutex);
            log.push_back(event.text);
        };
        events.finished = [this](UpdateOutcome result) {
            std::lock_guard lock(mutex);
            if (result != UpdateOutcome::AwaitingRestart) {  // the session resumes by itself
                outcome = result;
                changed.notify_all();
            }
        };
        return events;
    }
    std::optional<UpdateOutcome> Wait() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, kRunLimit, [&] { return outcome.has_value(); });
        return outcome;
    }
};

// Each session's result, in the order they were started.
std::vector<SoakResult> RunThroughSessions(const SoakPlan& soak, const std::string& path,
                                           int sessions) {
    sim::SimulatedModule module(soak.plan);
    sim::SimulatedBus bus({soak.frameLatency});
    bus.AddModule("usb-1", kVid, kPid, module);
    link::FixedIdentifiers ids({kVid, kPid, 0x100});

    std::vector<std::unique_ptr<Heard>> heard;
    std::vector<SoakResult> results(static_cast<std::size_t>(sessions));
    {
        std::vector<std::unique_ptr<session::Session>> running;
        for (int i = 0; i < sessions; ++i) {
            heard.push_back(std::make_unique<Heard>());
            running.push_back(
                std::make_unique<session::Session>(bus, ids, heard.back()->Events(soak, module)));
            heard.back()->session = running.back().get();
        }
        for (const auto& session : running) {
            session->Start();
            session->ChooseFile(path, "Verdanthos_soak.led");
            session->Update();
        }
        for (std::size_t i = 0; i < running.size(); ++i) {
            results[i].outcome = heard[i]->Wait();
        }
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        results[i].flashEqualsImage = module.Flash() == soak.image;
        results[i].log = heard[i]->log;
        results[i].inLoader = module.mode() == sim::SimulatedModule::Mode::Loader;
        results[i].dataFrames = module.DataFramesReceived();
    }
    return results;
}

}  // namespace
}  // namespace verdanthos::test

int main(int argc, char** argv) {
    using namespace verdanthos;
    const bool two = argc > 1 && std::string(argv[1]) == "--two-sessions";
    if (two) {
        --argc;
        ++argv;
    }
    const std::uint64_t first = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
    const std::uint64_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100;
    test::TempDir dir;
    std::map<std::string, int> outcomes;
    int violations = 0;
    int falseSuccesses = 0;
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        const test::SoakPlan soak = test::MakeSoakPlan(seed);
        const std::string path = dir.Write("Verdanthos_soak.led", sim::ToUpdateText(soak.image));
        const std::vector<test::SoakResult> results =
            test::RunThroughSessions(soak, path, two ? 2 : 1);
        for (std::size_t i = 0; i < results.size(); ++i) {
            const test::SoakResult& result = results[i];
            // With two, the faults may have met either session: only the refusal and the
            // success are judged.
            std::string violation;
            if (!two) {
                violation = test::Violation(soak, result);
            } else if (!result.outcome) {
                violation = "did not end in time";
            } else if (*result.outcome == UpdateOutcome::Completed && !result.flashEqualsImage) {
                ++falseSuccesses;
                violation = "completed, but flash differs from the image";
            }
            const char* name = result.outcome ? test::Name(*result.outcome) : "unended";
            ++outcomes[name];
            if (!violation.empty()) {
                ++violations;
                std::printf("VIOLATION seed %llu session %zu: %s\n  %s\n",
                            static_cast<unsigned long long>(seed), i + 1, violation.c_str(),
                            test::Describe(soak).c_str());
            }
        }
        if (two && results[0].outcome != UpdateOutcome::Busy &&
            results[1].outcome != UpdateOutcome::Busy && results[0].outcome && results[1].outcome) {
            ++outcomes["neither refused"];  // the first had ended before the second began
        }
        std::fflush(stdout);
    }
    std::printf("%llu runs from seed %llu, %d violations\n", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(first), violations);
    if (two) {
        std::printf("two sessions on one module: %d false successes\n", falseSuccesses);
    }
    for (const auto& [name, n] : outcomes) {
        std::printf("  %-18s %d\n", name.c_str(), n);
    }
    return violations == 0 ? 0 : 1;
}
