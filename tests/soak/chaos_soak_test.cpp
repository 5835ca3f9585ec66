// Random fault plans over whole updates, on virtual time: a fixed range of seeds, so a
// failure here is reproducible by its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "sim/update_file_builder.h"
#include "soak/update_run_soak.h"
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
    EXPECT_GT(outcomes["interrupted"], 0);
}

// One plan for each reason a report may still come after the last record: each ends as
// one success with the whole image in flash, on virtual time, so every run is the same.
TEST(ChaosSoak, EveryReportStillComingAfterTheLastRecordIsWaitedFor) {
    using namespace std::chrono_literals;
    // Frames: record 0 is frame 1, record 1 frames 2 to 4, record 2 frame 5.
    const std::vector<std::uint8_t> image = sim::MakeImage({10, 130, 8});
    struct Case {
        const char* name;
        std::function<void(sim::FaultPlan&)> fault;
    };
    const Case cases[] = {
        {"no fault", [](sim::FaultPlan&) {}},
        {"a late reply to the last frame", [](sim::FaultPlan& p) { p.dataFrameDelays[5] = 300ms; }},
        {"the last record's reply again 20 ms later",
         [](sim::FaultPlan& p) { p.duplicateReplies[5] = 20ms; }},
        // Ahead of the last frame's reply, which refuses the record: taken for the verdict,
        // it would pass a record that was never written.
        {"a report nobody asked for between the last two records",
         [](sim::FaultPlan& p) {
             p.unaskedReports[4] = 1ms;
             p.recordAnswers[2] = {sim::RecordAnswer::Status(0x20)};
         }},
        {"a reply twice in one poll mid-way",
         [](sim::FaultPlan& p) { p.duplicateReplies[2] = 0us; }},
    };
    test::TempDir dir;
    const std::string path = dir.Write("Verdanthos_soak.led", sim::ToUpdateText(image));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SoakPlan soak;
        soak.image = image;
        soak.frameLatency = 2ms;
        soak.plan.startInLoader = true;
        c.fault(soak.plan);
        const test::SoakResult result = test::RunOnVirtualTime(soak, path);
        EXPECT_EQ(result.outcome, UpdateOutcome::Completed);
        EXPECT_TRUE(result.flashEqualsImage);
        EXPECT_EQ(
            std::count(result.log.begin(), result.log.end(), "The Target updates successfully!"),
            1);
    }
}

// A stop asked for at a chosen data frame: the record under way is finished, and when that
// was the last, the run has succeeded (a 0x77 answer the same); before it, the run is
// interrupted with the module in its loader. On virtual time, the procedure alone.
TEST(ChaosSoak, AStopDuringTheLastRecordEndsInTheRecordsOutcome) {
    using namespace std::chrono_literals;
    // Frames: record 0 is frame 1, record 1 frame 2, record 2 frames 3 to 5.
    const std::vector<std::uint8_t> image = sim::MakeImage({10, 8, 130});
    struct Case {
        const char* name;
        bool startInLoader;
        std::uint32_t stopAt;
        std::function<void(sim::FaultPlan&)> fault;
        UpdateOutcome outcome;
    };
    const auto none = [](sim::FaultPlan&) {};
    const Case cases[] = {
        {"at the last record's first frame", true, 3, none, UpdateOutcome::Completed},
        {"at the last record's last frame", true, 5, none, UpdateOutcome::Completed},
        {"at the last record's first frame, after the restart", false, 3, none,
         UpdateOutcome::Completed},
        {"at the last record's first frame, the record refused once", true, 3,
         [](sim::FaultPlan& p) { p.recordAnswers[2] = {sim::RecordAnswer::Status(0x20)}; },
         UpdateOutcome::Interrupted},
        {"at the last record, answered 0x77", true, 4,
         [](sim::FaultPlan& p) { p.recordAnswers[2] = {sim::RecordAnswer::Status(0x77)}; },
         UpdateOutcome::DeviceCompleted},
        {"at the record before the last", true, 2, none, UpdateOutcome::Interrupted},
    };
    test::TempDir dir;
    const std::string path = dir.Write("Verdanthos_soak.led", sim::ToUpdateText(image));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SoakPlan soak;
        soak.image = image;
        soak.frameLatency = 2ms;
        soak.plan.startInLoader = c.startInLoader;
        soak.plan.restartDelay = 500ms;
        soak.stopAtDataFrame = c.stopAt;
        c.fault(soak.plan);
        soak.scriptsRejection = !soak.plan.recordAnswers.empty();
        soak.scriptsComplete = c.outcome == UpdateOutcome::DeviceCompleted;
        const test::SoakResult result = test::RunOnVirtualTime(soak, path);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(test::Violation(soak, result), "");
        EXPECT_EQ(result.flashEqualsImage, c.outcome == UpdateOutcome::Completed);
        EXPECT_TRUE(result.inLoader);
    }
}

// A loader that comes back just before, at or just after the restart timeout, through the
// one-module run in real time: back in time, it is updated and the download's outcome
// stands, also when the download runs past the timeout; after it, nothing is sent to it. At
// the timeout either may stand, never both.
TEST(ChaosSoak, ALoaderAroundTheRestartTimeoutGetsOneOutcome) {
    using namespace std::chrono_literals;
    constexpr auto kTimeout = 800ms;
    struct Case {
        const char* name;
        std::chrono::milliseconds restartDelay;
        std::vector<std::uint32_t> records;
        std::function<void(sim::FaultPlan&)> fault;
        std::vector<UpdateOutcome> outcomes;  // any of them
    };
    const auto none = [](sim::FaultPlan&) {};
    const Case cases[] = {
        {"just before", kTimeout - 400ms, {60, 60}, none, {UpdateOutcome::Completed}},
        {"at it",
         kTimeout,
         {60, 60},
         none,
         {UpdateOutcome::Completed, UpdateOutcome::AwaitingRestart}},
        {"just after", kTimeout + 400ms, {60, 60}, none, {UpdateOutcome::AwaitingRestart}},
        // 40 frames of 20 ms each: the download goes on well past the timeout.
        {"before, the download running past the timeout",
         kTimeout - 400ms,
         std::vector<std::uint32_t>(40, 50),
         none,
         {UpdateOutcome::Completed}},
        {"before, the last record refused past the timeout",
         kTimeout - 400ms,
         std::vector<std::uint32_t>(40, 50),
         [](sim::FaultPlan& p) {
             p.recordAnswers[39] =
                 std::vector<sim::RecordAnswer>(5, sim::RecordAnswer::Status(0x20));
         },
         {UpdateOutcome::Rejected}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SoakPlan soak;
        soak.image = sim::MakeImage(c.records);
        soak.frameLatency = c.records.size() > 2 ? 20ms : 0ms;
        soak.plan.restartDelay = c.restartDelay;
        soak.restartTimeout = kTimeout;
        c.fault(soak.plan);
        soak.scriptsRejection = !soak.plan.recordAnswers.empty();
        const std::string path = dir.Write("Verdanthos_soak.led", sim::ToUpdateText(soak.image));
        const test::SoakResult result = test::RunThroughUpdateRun(soak, path);
        ASSERT_TRUE(result.outcome);
        EXPECT_NE(std::find(c.outcomes.begin(), c.outcomes.end(), *result.outcome),
                  c.outcomes.end())
            << test::Name(*result.outcome);
        EXPECT_EQ(test::Violation(soak, result), "");
        if (result.outcome == UpdateOutcome::AwaitingRestart) {
            EXPECT_EQ(result.dataFrames, 0u);
        }
    }
}

}  // namespace
}  // namespace verdanthos
