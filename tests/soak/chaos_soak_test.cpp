// Random fault plans over whole updates, on virtual time: a fixed range of seeds, so a
// failure here is reproducible by its seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "sim/update_file_builder.h"
#include "soak/virtual_soak.h"
#include "support/temp_dir.h"

namespace verdanthos {
namespace {

// CI runs a fixed range; SOAK_FIRST_SEED and SOAK_SEEDS widen it for long runs.
std::uint64_t FromEnvironment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

TEST(ChaosSoak, EveryOutcomeHasItsCauseAndCompletedMeansTheWholeImage) {
    test::TempDir dir;
    const std::uint64_t first = FromEnvironment("SOAK_FIRST_SEED", 1);
    const std::uint64_t count = FromEnvironment("SOAK_SEEDS", 3000);
    std::map<std::string, int> outcomes;
    int violations = 0;
    int withLateReplies = 0;
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        const test::SoakPlan soak = test::MakeSoakPlan(seed);
        withLateReplies += soak.scriptsLateReply ? 1 : 0;
        const std::string path = dir.Write("Verdanthos_soak.led", sim::ToUpdateText(soak.image));
        const test::SoakResult result = test::RunOnVirtualTime(soak, path);
        const std::string violation = test::Violation(soak, result);
        if (!violation.empty()) {
            ++violations;
            std::string tail;
            for (std::size_t i = result.log.size() > 25 ? result.log.size() - 25 : 0;
                 i < result.log.size(); ++i) {
                tail += "\n    " + result.log[i];
            }
            ADD_FAILURE() << "seed " << seed << ": " << violation << "\n  " << test::Describe(soak)
                          << tail;
        }
        ++outcomes[result.outcome ? test::Name(*result.outcome) : "unended"];
    }
    std::printf("  %llu runs from seed %llu (%d with late replies), %d violations\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(first),
                withLateReplies, violations);
    for (const auto& [name, n] : outcomes) {
        std::printf("  %-18s %d\n", name.c_str(), n);
    }
    EXPECT_EQ(violations, 0);
    // The plans must reach the interesting ends, or the soak proves little.
    EXPECT_GT(outcomes["completed"], 0);
    EXPECT_GT(outcomes["rejected"], 0);
    EXPECT_GT(outcomes["device completed"], 0);
}

}  // namespace
}  // namespace verdanthos
