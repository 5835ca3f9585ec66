// Random fault plans over whole updates, on virtual time: a fixed range of seeds, so a
// failure here is reproducible by its seed.
#include <gtest/gtest.h>

#include <map>

#include "sim/update_file_builder.h"
#include "soak/virtual_soak.h"
#include "support/temp_dir.h"

namespace verdanthos {
namespace {

constexpr std::uint64_t kFirstSeed = 1;
constexpr std::uint64_t kSeeds = 3000;

TEST(ChaosSoak, EveryOutcomeHasItsCauseAndCompletedMeansTheWholeImage) {
    test::TempDir dir;
    std::map<std::string, int> outcomes;
    int violations = 0;
    for (std::uint64_t seed = kFirstSeed; seed < kFirstSeed + kSeeds; ++seed) {
        const test::SoakPlan soak = test::MakeSoakPlan(seed);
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
    for (const auto& [name, count] : outcomes) {
        std::printf("  %-18s %d\n", name.c_str(), count);
    }
    EXPECT_EQ(violations, 0);
    // The plans must reach the interesting ends, or the soak proves little.
    EXPECT_GT(outcomes["completed"], 0);
    EXPECT_GT(outcomes["rejected"], 0);
    EXPECT_GT(outcomes["device completed"], 0);
}

}  // namespace
}  // namespace verdanthos
