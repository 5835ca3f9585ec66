// The Windows window's command line: the Linux window's options, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/backend.h"
#include "ui/win32/window_command_line.h"

namespace verdanthos::ui {
namespace {

// One command line and the result expected of it. An empty scenario stands for no scenario path at
// all, and an empty error for a line that is accepted. The name becomes part of the test's name,
// so it must be unique and hold just letters, digits and underscores.
struct LineCase {
    const char* name;
    std::vector<std::string> args;
    bool help;
    bool simulate;
    std::string scenario;
    std::string error;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside LineCase; a
// failure then names the row.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowCommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(WindowCommandLineTest, Parses) {
    const LineCase& c = GetParam();
    const WindowCommandLine line = ParseWindowCommandLine(c.args);
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.options.simulate, c.simulate);
    // The options are checked on refused lines too, which pins where parsing stops: "--bogus
    // --simulate" leaves simulate false, while "--simulate --scenario" has already set it to true
    // when the missing FILE is noticed.
    EXPECT_EQ(line.options.scenarioPaths, c.scenario.empty()
                                              ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.scenario});
    EXPECT_EQ(line.error, c.error);
    EXPECT_EQ(line.options.vendorId, session::DefaultVid());
    EXPECT_EQ(line.options.productId, session::DefaultPid());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WindowCommandLineTest,
    ::testing::Values(
        LineCase{"none", {}, false, false, "", ""},
        LineCase{"simulate", {"--simulate"}, false, true, "", ""},
        LineCase{"scenario_apart",
                 {"--simulate", "--scenario", "a b.json"},
                 false,
                 true,
                 "a b.json",
                 ""},
        LineCase{"scenario_joined", {"--scenario=x.json", "--simulate"}, false, true, "x.json", ""},
        LineCase{"help", {"--help"}, true, false, "", ""},
        LineCase{"scenario_without_file",
                 {"--simulate", "--scenario"},
                 false,
                 true,
                 "",
                 "--scenario needs a FILE"},
        LineCase{
            "unknown", {"--bogus", "--simulate"}, false, false, "", "unknown argument: --bogus"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace verdanthos::ui
