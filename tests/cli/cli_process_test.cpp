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

// Started under nohup (the hang-up ignored), an update goes on when the terminal goes away.
TEST(CliProcess, AHangUpIgnoredAtStartStaysIgnored) {
    test::TempDir dir;
    const std::string file =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(8000, 300)));
    const std::string scenario = dir.Write("slow.json", R"({"frame_latency_us": 20000})");
    const std::string record = dir.path().string() + "/run.jsonl";
    // The hang-up comes once the download is under way: the fifth frame is in the record.
    const std::string script = dir.Write(
        "hangup.sh", "trap '' HUP\n" + std::string(VERDANTHOS_CLI) + " --simulate --scenario " +
                         scenario + " --record " + record + " " + file +
                         " >/dev/null 2>&1 &\n"
                         "cli=$!\n"
                         "tries=0\n"
                         "until grep -qE '\"frame\":5[,}]' " +
                         record +
                         " 2>/dev/null; do\n"
                         "  tries=$((tries + 1)); [ $tries -gt 600 ] && break; sleep 0.05\n"
                         "done\n"
                         "kill -HUP $cli\n"
                         "wait $cli\n");
    EXPECT_EQ(Shell("sh " + script), 0);
}

// A termination while a long trace is still loading ends the run as any interrupt does
// (130, said), not silently by the signal (143).
TEST(CliProcess, ASignalWhileATraceLoadsIsAnInterrupt) {
    test::TempDir dir;
    const std::string file =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(4000, 300)));
    const std::string trace = dir.path().string() + "/long.jsonl";
    std::uintmax_t size = 0;
    {
        std::ofstream out(trace, std::ios::binary);
        out << R"({"t":1,"event":"start","format":1,"interfaces":[]})" "\n";
        for (int t = 2; t < 60000; t += 2) {
            out << R"({"t":)" << t << R"(,"event":"arrival","path":"/dev/x","identity":"x"})" "\n"
                << R"({"t":)" << t + 1 << R"(,"event":"removal","path":"/dev/x","identity":"x"})" "\n";
        }
        out.flush();
        size = static_cast<std::uintmax_t>(out.tellp());
    }
    // The signal goes once the whole trace has been read in, while it is parsed.
    const std::string script = dir.Write(
        "term.sh", std::string(VERDANTHOS_CLI) + " --simulate --replay " + trace + " " + file +
                       " >/dev/null 2>&1 &\n"
                       "cli=$!\n"
                       "tries=0\n"
                       "until [ \"$(sed -n 's/^rchar: //p' /proc/$cli/io 2>/dev/null)\" -ge " +
                       std::to_string(size) +
                       " ] 2>/dev/null; do\n"
                       "  kill -0 $cli 2>/dev/null || break\n"
                       "  tries=$((tries + 1)); [ $tries -gt 3000 ] && break; sleep 0.01\n"
                       "done\n"
                       "kill -TERM $cli\n"
                       "wait $cli\n");
    EXPECT_EQ(Shell("sh " + script), 130);
}

}  // namespace
}  // namespace verdanthos
