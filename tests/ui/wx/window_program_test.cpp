// The window program answers --help, --version and a wrong command line without a
// display: a package's man page generator, a shell completion or a user over SSH gets
// its text on standard output, and no toolkit starts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program with the arguments and no display in its environment; bounded.
ProgramRun RunWithoutDisplay(const std::string& args) {
    verdanthos::test::TempDir dir;
    const std::string errFile = (dir.path() / "stderr").string();
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 '" +
                                std::string(WINDOW_PROGRAM) + "' " + args + " 2>'" + errFile + "'";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return run;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ostringstream err;
    err << std::ifstream(errFile).rdbuf();
    run.err = err.str();
    return run;
}

struct ProgramCase {
    const char* name;
    const char* args;
    int exitCode;
    const char* outStart;  // standard output begins with this
    const char* errStart;  // standard error begins with this
    bool wholeOut;         // standard output is outStart and nothing more
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowProgramTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(WindowProgramTest, AnswersWithoutADisplay) {
    const ProgramCase& c = GetParam();
    const ProgramRun run = RunWithoutDisplay(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << "stderr: " << run.err;
    EXPECT_EQ(run.out.substr(0, std::string(c.outStart).size()), c.outStart) << run.out;
    EXPECT_EQ(run.err.substr(0, std::string(c.errStart).size()), c.errStart) << run.err;
    if (*c.errStart == '\0') {
        EXPECT_EQ(run.err, "");
    }
    if (c.wholeOut) {
        EXPECT_EQ(run.out, c.outStart);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Args, WindowProgramTest,
    ::testing::Values(ProgramCase{"help", "--help", 0,
                                  "Usage: verdanthos-update [OPTIONS] [FILE]\n", "", false},
                      ProgramCase{"short_help", "-h", 0,
                                  "Usage: verdanthos-update [OPTIONS] [FILE]\n", "", false},
                      ProgramCase{"version", "--version", 0,
                                  "verdanthos-update " VERDANTHOS_VERSION "\n", "", true},
                      ProgramCase{"unknown_option", "--bogus", 2, "",
                                  "verdanthos-update: unknown option --bogus\n", true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
