/*
 * Checks the way from typed seconds to a wait in milliseconds: ParseSeconds refuses bad text
 * outright, while ToMilliseconds takes whatever double it gets and forces it into the range from 0
 * to one day.
 */
#include "cli/seconds.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace verdanthos {
namespace {

using namespace std::chrono_literals;

// The limit of 86400 is included. "-0" passes because negative zero compares equal to 0.0.
TEST(ParseSeconds, TakesFiniteSecondsUpToADay) {
    struct Case {
        std::string text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"0", 0.0},
        {"0.2", 0.2},
        {"30", 30.0},
        {"2e3", 2000.0},
        {"86400", 86400.0},
        {"-0", 0.0},
        {"86400.001", std::nullopt},
        {"1e19", std::nullopt},
        {"1e400", std::nullopt},
        {"-1", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"+5", std::nullopt},
        {"5s", std::nullopt},
        {" 5", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cli::ParseSeconds(c.text), c.seconds);
    }
}

// Rounds to the nearest: 0.0004 s is 0.4 ms and gives 0, 0.0006 s is 0.6 ms and gives 1. Too large
// or infinite becomes 86400000 ms; negative or NaN becomes 0.
TEST(ToMilliseconds, RoundsAndStaysInRange) {
    struct Case {
        double seconds;
        std::chrono::milliseconds ms;
    };
    const Case cases[] = {
        {0, 0ms},
        {0.0004, 0ms},
        {0.0006, 1ms},
        {0.2, 200ms},
        {86400, 86400000ms},
        {1e300, 86400000ms},
        {std::numeric_limits<double>::infinity(), 86400000ms},
        {-1, 0ms},
        {std::numeric_limits<double>::quiet_NaN(), 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(cli::ToMilliseconds(c.seconds), c.ms);
    }
}

}  // namespace
}  // namespace verdanthos
