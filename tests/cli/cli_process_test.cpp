// The program as a shell starts it, with standard descriptors closed: what it opens later
// (the interrupt's pipe, a recording) must not take their place.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "sim/module_state_file.h"
#include "sim/update_file_builder.h"
#include "support/flash_judge.h"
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
    const std::string record = (dir.path() / "run.jsonl").string();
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
        out << R"({"t":1,"event":"start","format":1,"interfaces":[]})"
               "\n";
        for (int t = 2; t < 60000; t += 2) {
            out << R"({"t":)" << t
                << R"(,"event":"arrival","path":"/dev/x","identity":"x"})"
                   "\n"
                << R"({"t":)" << t + 1
                << R"(,"event":"removal","path":"/dev/x","identity":"x"})"
                   "\n";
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

// With no descriptor left for the interrupt watch's pipe (ulimit -n 4: only the three
// standard ones and one more), the run is refused with its own line and code before the
// module is asked anything, rather than run on with signals that end it mid-record.
TEST(CliProcess, NoDescriptorForTheInterruptWatchRefusesTheRun) {
#if defined(__SANITIZE_ADDRESS__)
    // UBSan's own checks need a pipe of their own and fail without one (the in-process
    // test of the watch covers this build).
    GTEST_SKIP() << "needs descriptors for the sanitizer's own checks";
#endif
    test::TempDir dir;
    const std::string file =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(4000, 300)));
    const std::string out = dir.path().string() + "/out.txt";
    const std::string err = dir.path().string() + "/err.txt";
    // Whatever the test runner left open above 2 is closed first (the shell keeps its own
    // above 9, closed on exec): only 3 stays free.
    EXPECT_EQ(
        Shell("(for fd in /proc/$$/fd/*; do n=${fd##*/}; [ $n -gt 2 ] && [ $n -lt 10 ] && eval "
              "\"exec $n>&-\"; "
              "done; ulimit -n 4 && exec " +
              std::string(VERDANTHOS_CLI) + " --simulate " + file + ") >" + out + " 2>" + err),
        11);
    std::ifstream outText(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outText), {}), "");
    std::ifstream errText(err);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(errText), {}),
              "cannot watch for Ctrl-C and the signals that end a run (the system refused a "
              "descriptor or a thread: ulimit -n, ulimit -u); nothing was sent to the module: "
              "raise the limit, then run the same command again\n");
}

// The update never waits on a reader of its log: with standard output into a pipe that
// nobody reads (far more than the pipe holds: a JSON event per record), the module gets
// every record and is closed before a byte is read; then every line comes, in order.
TEST(CliProcess, AReaderThatDoesNotReadHoldsUpNoRecord) {
    test::TempDir dir;
    const std::string file =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(60000, 62)));
    const std::string scenario = dir.Write("fast.json", R"({"frame_latency_us": 100})");
    const std::string d = dir.path().string();
    const std::string script =
        dir.Write("stalled.sh",
                  "mkfifo " + d +
                      "/out\n"
                      "exec 3<>" +
                      d + "/out\n"  // keeps the pipe open for the writer, reads nothing
                      + std::string(VERDANTHOS_CLI) + " --simulate --scenario " + scenario +
                      " --json -v --record " + d + "/run.jsonl " + file + " >" + d + "/out 2>" + d +
                      "/err &\n"
                      "cli=$!\n"
                      "tries=0\n"
                      // The loader's device is closed once the last record is answered.
                      "until grep -q '\"event\":\"close\",\"device\":2' " +
                      d +
                      "/run.jsonl 2>/dev/null; do\n"
                      "  tries=$((tries + 1)); [ $tries -gt 600 ] && break; sleep 0.05\n"
                      "done\n"
                      "grep -c '\"event\":\"close\",\"device\":2' " +
                      d + "/run.jsonl > " + d +
                      "/closed\n"
                      "grep -c '\"event\":\"out\"' " +
                      d + "/run.jsonl > " + d +
                      "/frames\n"
                      "exec 4<" +
                      d +
                      "/out\n"
                      "exec 3<&-\n"
                      "cat <&4 >" +
                      d +
                      "/events.jsonl\n"
                      "wait $cli\n");
    EXPECT_EQ(Shell("sh " + script), 0);
    const auto read = [&](const std::string& name) {
        std::ifstream in(d + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read("closed"), "1\n") << "the run waited for its reader";
    std::ifstream record(d + "/run.jsonl");
    int frames = 0;
    for (std::string line; std::getline(record, line);) {
        frames += line.find("\"event\":\"out\"") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(read("frames"), std::to_string(frames) + "\n");
    const std::string events = read("events.jsonl");
    EXPECT_GT(events.size(), 100000u);  // far more than a pipe holds (64 KiB)
    std::istringstream lines(events);
    int records = 0;
    int lastNumber = 0;
    std::string last;
    for (std::string line; std::getline(lines, line); last = line) {
        const auto event = nlohmann::json::parse(line);
        if (event["event"] == "record") {
            ++records;
            EXPECT_GE(event["number"].get<int>(), lastNumber);  // in order
            lastNumber = event["number"].get<int>();
        }
    }
    EXPECT_EQ(records, 968);
    EXPECT_EQ(nlohmann::json::parse(last)["outcome"], "completed");
}

// A signal in the middle of the download, to a process of its own: the outcome is judged
// against the simulated module's flash as its state file keeps it after the run, and the
// same command run again finishes the update, judged the same way.
TEST(CliProcess, ASignalMidDownloadTellsTheTruthAboutTheFlash) {
    for (const char* signal : {"INT", "TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        test::TempDir dir;
        const auto image = sim::MakeImageOfSize(8000, 300);
        const std::string file = dir.Write("Verdanthos_fw.led", sim::ToUpdateText(image));
        const std::string state = dir.path().string() + "/module.json";
        const std::string scenario = dir.Write(
            "slow.json", R"({"frame_latency_us": 5000, "restart_delay_ms": 20, "state_file": ")" +
                             state + "\"}");
        const std::string record = dir.path().string() + "/run.jsonl";
        const std::string command =
            std::string(VERDANTHOS_CLI) + " --simulate --scenario " + scenario + " " + file;
        // The signal comes once the tenth data frame is in the record.
        const std::string script =
            dir.Write("signal.sh",
                      command + " --record " + record +
                          " >/dev/null 2>&1 &\n"
                          "cli=$!\n"
                          "tries=0\n"
                          "until grep -q '\"report\":\"00F1' " +
                          record + " 2>/dev/null && [ \"$(grep -c '\"report\":\"00F1' " + record +
                          ")\" -ge 10 ]; do\n"
                          "  tries=$((tries + 1)); [ $tries -gt 600 ] && break; sleep 0.05\n"
                          "done\n"
                          "kill -" +
                          signal +
                          " $cli\n"
                          "wait $cli\n");
        const int code = Shell("sh " + script);
        EXPECT_EQ(code, 130);
        std::string error;
        const auto kept = sim::ReadModuleState(state, error);
        ASSERT_TRUE(kept) << error;
        EXPECT_EQ(kept->mode, sim::SimulatedModule::Mode::Loader);
        EXPECT_EQ(test::FalseOutcome(code, kept->flash, image), "");
        EXPECT_NE(kept->flash, image);

        const int again = Shell(command + " >/dev/null 2>&1");
        EXPECT_EQ(again, 0);
        const auto finished = sim::ReadModuleState(state, error);
        ASSERT_TRUE(finished) << error;
        EXPECT_EQ(test::FalseOutcome(again, finished->flash, image), "");
    }
}

}  // namespace
}  // namespace verdanthos
