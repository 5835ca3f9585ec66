// The chaos soak through the real session thread, transport and simulated bus, in real
// time, for long runs under the sanitizers (scripts/soak.sh).
// Usage: chaos_soak_session [FIRST_SEED [COUNT]]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>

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

SoakResult RunThroughSession(const SoakPlan& soak, const std::string& path) {
    sim::SimulatedModule module(soak.plan);
    sim::SimulatedBus bus({soak.frameLatency});
    bus.AddModule("usb-1", kVid, kPid, module);
    link::FixedIdentifiers ids({kVid, kPid, 0x100});

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<UpdateOutcome> outcome;
    std::vector<std::string> log;
    session::SessionEvents events;
    events.log = [&](const session::LogEvent& event) {
        std::lock_guard lock(mutex);
        log.push_back(event.text);
    };
    events.finished = [&](UpdateOutcome result) {
        std::lock_guard lock(mutex);
        if (result != UpdateOutcome::AwaitingRestart) {  // the session resumes by itself
            outcome = result;
            changed.notify_all();
        }
    };
    SoakResult result;
    {
        session::Session session(bus, ids, events);
        session.Start();
        session.ChooseFile(path, "Verdanthos_soak.led");
        session.Update();
        std::unique_lock lock(mutex);
        changed.wait_for(lock, kRunLimit, [&] { return outcome.has_value(); });
        result.outcome = outcome;
    }
    result.flashEqualsImage = module.Flash() == soak.image;
    result.log = log;
    return result;
}

}  // namespace
}  // namespace verdanthos::test

int main(int argc, char** argv) {
    using namespace verdanthos;
    const std::uint64_t first = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
    const std::uint64_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100;
    test::TempDir dir;
    std::map<std::string, int> outcomes;
    int violations = 0;
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        const test::SoakPlan soak = test::MakeSoakPlan(seed);
        const std::string path = dir.Write("Verdanthos_soak.led", sim::ToUpdateText(soak.image));
        const test::SoakResult result = test::RunThroughSession(soak, path);
        const std::string violation = test::Violation(soak, result);
        const char* name = result.outcome ? test::Name(*result.outcome) : "unended";
        ++outcomes[name];
        if (!violation.empty()) {
            ++violations;
            std::printf("VIOLATION seed %llu: %s\n  %s\n", static_cast<unsigned long long>(seed),
                        violation.c_str(), test::Describe(soak).c_str());
        }
        std::fflush(stdout);
    }
    std::printf("%llu runs from seed %llu, %d violations\n", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(first), violations);
    for (const auto& [name, n] : outcomes) {
        std::printf("  %-18s %d\n", name.c_str(), n);
    }
    return violations == 0 ? 0 : 1;
}
