// The program as a shell starts it, with standard descriptors closed: what it opens later
// (the interrupt's pipe, a recording) must not take their place.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/update_file_builder.h"
#include "support/temp_dir.h"

namespace verdanthos {
namespace {

// The exit status of the command run by /bin/sh, bounded so that a hang fails the test.
int Shell(const std::string& command) {
    const int status = std::system(("timeout 60 sh -c '" + command + "'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CliProcess, ClosedStandardDescriptorsChangeNoOutcome) {
    test::TempDir dir;
    const std::string file =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(4000, 300)));
    const std::string record = dir.Write("run.jsonl", "");
    const std::string cli = VERDANTHOS_CLI;
    const struct {
        const char* name;
        std::string redirections;
        std::string options;
    } cases[] = {
        // The interrupt's pipe would take 1 and 2, and the first progress line stop the run.
        {"output and errors closed", ">&- 2>&-", "--simulate"},
        {"everything closed", "<&- >&- 2>&-", "--simulate"},
        // The recording would take 1, and the log lines land inside it.
        {"output closed, recording", ">&-", "--simulate --record " + record},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Shell("exec " + c.redirections + "; exec " + cli + " " + c.options + " " + file),
                  0);
    }
    std::ifstream lines(record);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_TRUE(nlohmann::json::accept(line)) << "not a trace line: " << line;
    }
    EXPECT_GT(count, 10);
}

}  // namespace
}  // namespace verdanthos
