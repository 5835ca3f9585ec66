// The command-line front-end against the built-in simulated module.
#include "cli/cli_app.h"

#include "cli/advice.h"
#include "platform/platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cli_run.h"
#include "sim/update_file_builder.h"
#include "support/bounded_run.h"
#ifndef _WIN32
#include "support/non_regular_files.h"
#endif
#include "support/out_of_memory_bus.h"
#include "support/temp_dir.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

using test::CliRun;
using test::RunTool;

std::string LastLine(const std::string& text) {
    const std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
    const auto cut = trimmed.rfind('\n');
    return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

// The log with its time suffixes taken out, so transcripts compare exactly.
std::string Untimed(const std::string& log) {
    return std::regex_replace(log, std::regex(R"( \(\d\d:\d\d:\d\d\)\n)"), "|");
}

class CliTest : public ::testing::Test {
protected:
    std::string Scenario(const std::string& json) {
        return dir_.Write("scenario" + std::to_string(++scenarios_) + ".json", json);
    }

    test::TempDir dir_;
    int scenarios_ = 0;
    std::string file_ =
        dir_.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImage({130, 10})));
};

TEST_F(CliTest, SimulatedUpdateThroughTheRestart) {
    const CliRun run =
        RunTool({"--simulate", "--scenario", Scenario(R"({"restart_delay_ms": 20})"), file_});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Untimed(run.out),
              "Device Connected.|Found the Verdanthos-USB Device.|Open Update File: " + file_ +
                  "|Found the Verdanthos-USB Device.|Wait for the Update Device to restart..."
                  "|Found the Verdanthos-USB Device.|The Update Device is Open successfully!"
                  "|Downloading...|The Target updates successfully!|");
}

// The restart timeout bounds only the module's way back into its loader, not the download
// after it: every frame of this image takes at least 10 ms on the wire, so the download
// alone outlasts the timeout several times over.
TEST_F(CliTest, RestartTimeoutDoesNotCoverTheDownload) {
    const std::string slow =
        dir_.Write("Verdanthos_slow.led", sim::ToUpdateText(sim::MakeImageOfSize(8192, 1024)));
    const CliRun run = RunTool({"--simulate", "--scenario",
                                Scenario(R"({"frame_latency_us": 10000, "restart_delay_ms": 20})"),
                                "--restart-timeout", "0.5", slow});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("did not come back")));
    EXPECT_THAT(run.out, HasSubstr("The Target updates successfully!"));
}

// Memory that runs out while the start-up scan lists the interfaces: what the window shows
// in a box goes to standard error, that scan says nothing more, and the update's own scan
// goes on as ever.
TEST_F(CliTest, MemoryRunningOutDuringAScanIsSaidOnStandardError) {
    const cli::BusWrapper failOnce = [](link::HidBus& made) {
        auto bus = std::make_unique<test::OutOfMemoryBus>(made);
        bus->FailEnumerations(1);
        return bus;
    };
    const CliRun run = RunTool(
        {"--simulate", "--scenario", Scenario(R"({"restart_delay_ms": 20})"), file_}, failOnce);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("内存不足!\n"));  // beside a progress bar on a terminal
    EXPECT_EQ(Untimed(run.out),
              "Open Update File: " + file_ +
                  "|Device Connected.|Found the Verdanthos-USB Device."
                  "|Found the Verdanthos-USB Device.|Wait for the Update Device to restart..."
                  "|Found the Verdanthos-USB Device.|The Update Device is Open successfully!"
                  "|Downloading...|The Target updates successfully!|");
}

// Each failure ends the log with its own line, exits with its own code, and then says on
// standard error, in one line, what went wrong and what to do next.
TEST_F(CliTest, EachKindOfFailureHasItsExitCodeAndAdvice) {
    struct Case {
        const char* name;
        std::string scenario;  // empty: none
        std::vector<std::string> extra;
        int code;
        std::string lastLine;  // of the log
        std::string advice;    // the whole last line on standard error
    };
    const std::string bad = dir_.Write("Verdanthos_bad.led", "00 05 11 22 33 9B FF");
    const std::string missing = (dir_.path() / "Verdanthos_gone.led").string();
    const std::string other = dir_.Write("other.led", "00 02 00 00");
#ifndef _WIN32
    // A name that holds a line break is said on one line, as the log says it.
    const std::string broken = dir_.Write("Verdanthos_a\nb.led", "00 05 11 22 33 9B FF");
#endif
    const Case cases[] = {
#ifndef _WIN32
        {"file refused, line break in its name",
         "",
         {broken},
         cli::kExitFileRefused,
         "Error: The download file is error!|",
         (dir_.path() / "Verdanthos_a\\nb.led").string() +
             ": record 1 at offset 0x0000: its checksum does not hold (the sum is 0x0001, not "
             "0); get the file again"},
#endif
        {"file refused",
         "",
         {bad},
         cli::kExitFileRefused,
         "Error: The download file is error!|",
         bad + ": record 1 at offset 0x0000: its checksum does not hold (the sum is 0x0001, not "
               "0); get the file again"},
        {"no such file",
         "",
         {missing},
         cli::kExitFileRefused,
         "Select the Update file First!|",
         missing + ": no such file"},
        {"wrong name",
         "",
         {other},
         cli::kExitFileRefused,
         "Select the fix Update file!|",
         other + ": the name must begin with Verdanthos (such as Verdanthos_v2.led); use the "
                 "file as it was published"},
        {"no device",
         R"({"present": false})",
         {file_},
         cli::kExitNoDevice,
         "Error: Can't find the fit device to update!|",
         "no module F0E1:5A01 found: plug it in and switch it on, then run again; --list shows "
         "what is attached, --wait 30 waits for it"},
        {"no device of that name",
         "",
         {"--device", "sim-usb-7", file_},
         cli::kExitNoDevice,
         "Error: Can't find the fit device to update!|",
         "no module named sim-usb-7; --list shows the modules F0E1:5A01 attached, by identity, "
         "node and serial"},
        {"no answer",
         R"({"silent_version_query": true})",
         {file_},
         cli::kExitNoResponse,
         "Error: The update device has no response!|",
         "the module did not answer: check the cable and its power; it may be waiting in its "
         "loader, so run the same command again"},
        {"wrong echo",
         R"({"wrong_echo": true})",
         {file_},
         cli::kExitRefused,
         "Error: Fail to Open the Update Device!|",
         "the module would not enter its update mode: unplug it and plug it in again, then run "
         "again"},
        {"rejected",
         R"({"start_in_loader": true, "record_answers": {"0": [36, 36, 36, 36, 36]}})",
         {file_},
         cli::kExitRefused,
         "Error in updating!|",
         "the module refused record 1 with status 0x24 (the flash did not read back as written) "
         "though the file passed every check; run the same command again, and if it repeats the "
         "module needs service"},
        {"no restart",
         R"({"restart_delay_ms": 60000})",
         {"--restart-timeout", "0.2", file_},
         cli::kExitNoRestart,
         "Wait for the Update Device to restart...|",
         "the module did not come back in its loader within 0.2 s: unplug it and plug it in "
         "again, then run the same command again (--restart-timeout gives it longer)"},
        {"cannot open",
         R"({"open_error": "access_denied"})",
         {file_},
         cli::kExitCannotOpen,
         "Error: The update device has no response!|",
#ifdef _WIN32
         "cannot open /dev/sim-hidraw0: another program holds the module (its vendor's tool, a "
         "MIDI program); close it, or unplug the module and plug it in again, then run again"},
#else
         "permission denied on /dev/sim-hidraw0: install the udev rule "
         "70-verdanthos-update.rules, then unplug the module and plug it in again; `getfacl "
         "/dev/sim-hidraw0` should name your user (without a seat: the group rule, and `id` "
         "should show plugdev)"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--simulate"};
        if (!c.scenario.empty()) {
            args.push_back("--scenario");
            args.push_back(Scenario(c.scenario));
        }
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun run = RunTool(args);
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        const std::string out = Untimed(run.out);
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), c.lastLine.size())), c.lastLine)
            << out;
        EXPECT_THAT(out, ::testing::Not(HasSubstr("updates successfully!")));
        EXPECT_EQ(LastLine(run.err), c.advice);
    }
}

// Every code a run can end with has its advice, but success and an interrupt (whose own
// last line says to run again); and none of them is a library's annotation.
TEST(AdviceTest, EveryFailingCodeSaysWhatToDo) {
    const int codes[] = {cli::kExitUsage,      cli::kExitFileRefused, cli::kExitNoDevice,
                         cli::kExitNoResponse, cli::kExitRefused,     cli::kExitNoRestart,
                         cli::kExitCannotOpen, cli::kExitDiverged,    cli::kExitBusy,
                         cli::kExitClaimFailed};
    cli::AdviceFacts facts;
    facts.id = "F0E1:5A01";
    for (const int code : codes) {
        SCOPED_TRACE(code);
        const std::string advice = cli::Advice(code, facts);
        EXPECT_FALSE(advice.empty());
        EXPECT_EQ(advice.find('\n'), std::string::npos);
    }
    EXPECT_EQ(cli::Advice(cli::kExitOk, facts), "");
    EXPECT_EQ(cli::Advice(cli::kExitInterrupted, facts), "");
    EXPECT_EQ(cli::Advice(cli::kExitBusy, facts),
              "another update holds the module: let it finish, then run again");
    EXPECT_STREQ(cli::ExitName(cli::kExitBusy), "busy");
    EXPECT_STREQ(cli::ExitName(cli::kExitClaimFailed), "claim-failed");
}

// No module: one line says so, never the same twice; after a wait that ran out, it names
// the wait that was given.
TEST_F(CliTest, NoModuleIsSaidOnceWithTheWaitGiven) {
    const std::string absent = Scenario(R"({"present": false})");
    const std::string waiting =
        "waiting up to 0.3 s for a module F0E1:5A01 to appear; plug it in, or press Ctrl-C to "
        "stop\n";
    const std::string waitedInVain =
        "no module F0E1:5A01 appeared within 0.3 s: plug it in and switch it on, then run again "
        "(a longer --wait gives it longer); --list shows what is attached\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;  // the whole of standard error
    };
    const Case cases[] = {
        {{"--list"}, "no module F0E1:5A01 found\n"},
        {{"--list", "--wait", "0.3"}, waiting + "no module F0E1:5A01 found\n"},
        {{"--wait", "0.3", file_}, waiting + waitedInVain},
        {{"--wait", "0.3", "--device", "sim-usb-4", file_},
         "waiting up to 0.3 s for module sim-usb-4 to appear; plug it in, or press Ctrl-C to "
         "stop\nno module named sim-usb-4 appeared within 0.3 s: plug it in and switch it on, "
         "then run again (a longer --wait gives it longer); --list shows what is attached\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args{"--simulate", "--scenario", absent};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = RunTool(args);
        EXPECT_EQ(run.code, cli::kExitNoDevice);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(CliTest, CheckListAndUsage) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string inOut;
    };
    const Case cases[] = {
        {{"--check", file_}, cli::kExitOk, "140 bytes in 2 records"},
        {{"--check", dir_.Write("Verdanthos_x.led", "00 05 11 22 33 9B FF")},
         cli::kExitFileRefused,
         "Error: The download file is error!"},
        {{"--simulate", "--list"}, cli::kExitOk, "F0E1:5A01"},
        {{"--simulate", "--scenario", Scenario(R"({"present": false})"), "--list"},
         cli::kExitNoDevice,
         ""},
        {{"--simulate", "--scenario", Scenario(R"({"present": false})"), "--wait", "0.2", file_},
         cli::kExitNoDevice,
         ""},
        {{"--simulate", "--wait", "5", file_}, cli::kExitOk, "The Target updates successfully!"},
        {{"--simulate"}, cli::kExitUsage, ""},
        {{"--simulate", "--vid", "12G", file_}, cli::kExitUsage, ""},
        {{"--simulate", "--scenario", Scenario(R"({"bogus": 1})"), file_}, cli::kExitUsage, ""},
        {{"--no-such-flag"}, cli::kExitUsage, ""},
        {{"--help"}, cli::kExitOk, "Exit status"},
        {{"--version"}, cli::kExitOk, "verdanthos-update"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CliRun run = RunTool(c.args);
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        EXPECT_THAT(run.out, HasSubstr(c.inOut));
    }
}

#ifndef _WIN32  // FIFOs, sockets and /dev are POSIX's
TEST_F(CliTest, CheckReadsOnlyRegularFiles) {
    const auto at = [&](const char* name) { return dir_.path() / name; };
    ASSERT_TRUE(test::MakeFifo(at("Verdanthos.led")));
    std::filesystem::create_directory(at("Verdanthos_dir.led"));
    std::filesystem::create_directory(at("firmware"));
    std::filesystem::create_symlink("/dev/zero", at("Verdanthos_zero.led"));
    ASSERT_TRUE(test::MakeSocketFile(at("Verdanthos_socket.led")));
    struct Case {
        const char* name;
        std::filesystem::path path;
    };
    const Case cases[] = {
        {"FIFO without a writer", at("Verdanthos.led")},
        {"directory", at("Verdanthos_dir.led")},
        {"directory whose name breaks the name rule", at("firmware")},
        {"symbolic link to an endless device", at("Verdanthos_zero.led")},
        {"socket", at("Verdanthos_socket.led")},
        {"device", "/dev/null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.path.string();
        const auto run = test::RunBounded(
            [path] {
                return RunTool({"--check", path});
            },
            20s, [path] { test::ReleaseFifoReader(path); });
        ASSERT_TRUE(run.has_value()) << "still reading";
        EXPECT_EQ(run->code, cli::kExitFileRefused);
        EXPECT_EQ(run->out, "Select the Update file First!\n");
    }
}
#endif

TEST_F(CliTest, SecondsMustBeFiniteAndWithinADay) {
    const std::string quick = Scenario(R"({"restart_delay_ms": 20})");
    struct Case {
        std::vector<std::string> option;
        int code;
    };
    const Case cases[] = {
        {{"--wait", "nan"}, cli::kExitUsage},
        {{"--wait", "inf"}, cli::kExitUsage},
        {{"--wait", "-inf"}, cli::kExitUsage},
        {{"--wait", "-1"}, cli::kExitUsage},
        {{"--wait", "86400.5"}, cli::kExitUsage},
        {{"--wait", "1e300"}, cli::kExitUsage},
        {{"--wait", "0"}, cli::kExitOk},
        {{"--wait", "86400"}, cli::kExitOk},  // the device is there: no waiting at all
        {{"--restart-timeout", "nan"}, cli::kExitUsage},
        {{"--restart-timeout", "infinity"}, cli::kExitUsage},
        {{"--restart-timeout", "0"}, cli::kExitUsage},
        {{"--restart-timeout", "-0.5"}, cli::kExitUsage},
        {{"--restart-timeout", "86401"}, cli::kExitUsage},
        {{"--restart-timeout", "1e19"}, cli::kExitUsage},  // would not fit in milliseconds
        {{"--restart-timeout", "86400"}, cli::kExitOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.option));
        std::vector<std::string> args{"--simulate", "--scenario", quick};
        args.insert(args.end(), c.option.begin(), c.option.end());
        args.push_back(file_);
        const CliRun run = RunTool(args);
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        if (c.code == cli::kExitUsage) {
            EXPECT_EQ(run.out, "") << "nothing may run on refused arguments";
        }
    }
}

// An empty value (a script's unset variable) is refused, never taken as "any module", "no
// recording" or "record nothing".
TEST_F(CliTest, EmptyValuesAreUsageErrors) {
    const struct {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"--check", ""}, "--check"},
        {{"--simulate", "--check", "", file_}, "--check"},  // not a request for an update
        {{"--simulate", "--device", "", file_}, "--device"},
        {{"--simulate", "--device", "serial:", file_},
         "--device serial: needs the module's serial number after it"},
        {{"--simulate", "--device", "serial:", "--list"}, "--device serial:"},
        {{"--simulate", "--replay", "", file_}, "--replay"},
        {{"--simulate", "--record", "", file_}, "--record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CliRun run = RunTool(c.args);
        EXPECT_EQ(run.code, cli::kExitUsage) << run.out << run.err;
        EXPECT_EQ(run.out, "") << "nothing may run on refused arguments";
        EXPECT_THAT(run.err, HasSubstr(c.named));
    }
}

}  // namespace
}  // namespace verdanthos
