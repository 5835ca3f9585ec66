// What the command line says and how: JSON lines, progress lines, -v and -q, plain
// argument errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "bus/forwarding_bus.h"
#include "cli/cli_app.h"
#include "cli/exit_codes.h"
#include "cli_run.h"
#include "sim/update_file_builder.h"
#include "support/recording_bus.h"
#include "support/temp_dir.h"

namespace verdanthos {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using test::RunTool;
using ToolRun = test::CliRun;

// Checks what a run of the command line prints, on which stream, and with which exit code. Tests
// take the text that RunTool returns, split it into lines here and parse each as JSON or compare
// it with the expected wording. Where a claim on the module matters, a forwarding bus is put in
// front of the simulated one to refuse the claim, and a recording bus shows that nothing was sent.
// Splitting drops the line breaks, so a test that cares about the last one must compare the text
// itself.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class CliOutputTest : public ::testing::Test {
protected:
    // The bar is for terminals; these runs want the plain lines whatever runs the tests.
    void SetUp() override {
#ifdef _WIN32
        _putenv_s("TERM", "dumb");
#else
        // The final 1 replaces a TERM that is already set; with 0 the value of the terminal the
        // tests are started from would stay in force.
        setenv("TERM", "dumb", 1);
#endif
    }

    // Must be declared first: the two members below write their files into it while the fixture is
    // being constructed.
    test::TempDir dir_;
    // The module starts in its firmware here, so a run goes through the restart into the loader.
    // Tests that do not care for that step use start_in_loader instead.
    std::string scenario_ = dir_.Write("scenario.json", R"({"restart_delay_ms": 20})");
    // 2400 bytes at 60 a record make 40 records of 2.5 % each. The tests below count on these
    // numbers, so a change of size here has to be carried through to them.
    std::string file_ =
        dir_.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(2400, 60)));
};

TEST_F(CliOutputTest, JsonLinesOfAWholeRun) {
    const ToolRun run = RunTool({"--simulate", "--scenario", scenario_, "--json", file_});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<std::string> states;
    std::vector<std::string> logs;
    std::vector<int> percents;
    std::vector<std::pair<std::string, bool>> versions;
    nlohmann::json result;
    const auto lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    // Events are sorted by kind into lists of their own, which fixes the order within a kind but
    // not how states, log lines and progress interleave. Only the result has a fixed place.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const auto event = nlohmann::json::parse(lines[i]);  // throws: the test fails
        ASSERT_TRUE(event.is_object());
        // Without --device or --all the lines carry the identifiers looked for, not the identity
        // of the module found.
        EXPECT_EQ(event.at("device"), "F0E1:5A01");
        const std::string kind = event.at("event");
        if (kind == "state") {
            states.push_back(event.at("state"));
        } else if (kind == "log") {
            // The text comes without the bracketed time that ends a line of the plain log; in JSON
            // the time has its own field, checked next.
            logs.push_back(event.at("text"));
            EXPECT_TRUE(std::regex_match(event.at("time").get<std::string>(),
                                         std::regex(R"(\d\d:\d\d:\d\d)")));
        } else if (kind == "progress") {
            percents.push_back(event.at("percent"));
            EXPECT_LE(event.at("bytes").get<int>(), 2400);
            EXPECT_GE(event.at("record").get<int>(), 0);
        } else if (kind == "version") {
            versions.emplace_back(event.at("version"), event.at("loader"));
        } else if (kind == "result") {
            EXPECT_EQ(i, lines.size() - 1) << "the result comes last";
            result = event;
        } else {
            // An event of a new kind fails the test until it is given a branch here, so additions
            // to the stream cannot go unnoticed.
            ADD_FAILURE() << "unexpected event " << kind;
        }
    }
    EXPECT_EQ(states, (std::vector<std::string>{"awaiting-restart", "resuming", "downloading"}));
    EXPECT_EQ(
        logs,
        (std::vector<std::string>{
            "Device Connected.", "Found the Verdanthos-USB Device.", "Open Update File: " + file_,
            "Found the Verdanthos-USB Device.", "Wait for the Update Device to restart...",
            "Found the Verdanthos-USB Device.", "The Update Device is Open successfully!",
            "Downloading...", "The Target updates successfully!"}));
    ASSERT_FALSE(percents.empty());
    // Equal neighbours are allowed, a step back is not: 0, 2, 2, 5 would pass and 0, 5, 2 would
    // fail. The two checks after it make the run cover the full way from 0 to 100.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(result.at("outcome"), "completed");
    EXPECT_EQ(result.at("exit_code"), 0);
    // The firmware's version before the update, then the loader's; each said once though
    // the firmware is asked twice.
    EXPECT_EQ(versions, (std::vector<std::pair<std::string, bool>>{{"Verdanthos_V1.00", false},
                                                                   {"Verdanthos_BL1.00", true}}));
    EXPECT_EQ(result.at("version"), "Verdanthos_V1.00");
    EXPECT_EQ(result.at("loader_version"), "Verdanthos_BL1.00");
    EXPECT_GT(result.at("duration").get<double>(), 0);
    // The text for people goes to standard error only.
    EXPECT_THAT(run.err, HasSubstr("The Target updates successfully! ("));
}

// A bus that is only another one, for a run that takes its bus away with it.
class Forward : public link::ForwardingBus {
public:
    using ForwardingBus::ForwardingBus;
};

// The result's outcome says what happened, also where the exit code cannot: a module that
// declared the update complete itself, and one that another update holds.
TEST_F(CliOutputTest, ResultOutcomeNamesWhatHappened) {
    struct Case {
        const char* name;
        std::string scenario;
        bool heldElsewhere;  // another update holds the module through the run
        std::string outcome;
        int code;
        std::string lastLog;
    };
    const Case cases[] = {
        {"completed", R"({"start_in_loader": true})", false, "completed", 0,
         "The Target updates successfully!"},
        {"the module's word", R"({"start_in_loader": true, "record_answers": {"1": [119]}})", false,
         "device-completed", 0, "The device is restarting, please wait!"},
        {"held by another update", R"({"start_in_loader": true})", true, "busy", cli::kExitBusy,
         "Error: The device sim-usb-1 is held by another update!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string scenario = dir_.Write("outcome.json", c.scenario);
        // Declared outside the lambda so that the claim taken there lasts through the run; a local
        // one would be gone as soon as the bus had been wrapped.
        link::ClaimResult other;
        // Kept here: what it recorded is read after the run has ended its own bus.
        std::unique_ptr<test::RecordingBus> recording;
        const auto wrap = [&](link::HidBus& made) -> std::unique_ptr<link::HidBus> {
            if (c.heldElsewhere) {
                // Claimed on the inner bus before the tool receives its own, so the run finds the
                // module held from the start.
                other = made.ClaimUpdate("sim-usb-1");
            }
            recording = std::make_unique<test::RecordingBus>(made);
            // The tool owns only this outer layer. Its calls pass through Forward to the recording
            // bus and from there to the simulated one, and the recording stays with the test.
            return std::make_unique<Forward>(*recording);
        };
        const ToolRun run = RunTool({"--simulate", "--scenario", scenario, "--json", file_}, wrap);
        EXPECT_EQ(run.code, c.code) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        // Guards the index below: sizes are unsigned, so with a single line, 1 - 2 would wrap
        // round to a huge number.
        ASSERT_GE(lines.size(), 2u);
        const auto result = nlohmann::json::parse(lines.back());
        EXPECT_EQ(result.at("outcome"), c.outcome);
        EXPECT_EQ(result.at("exit_code"), c.code);
        const auto last = nlohmann::json::parse(lines[lines.size() - 2]);
        EXPECT_EQ(last.at("text"), c.lastLog);
        if (c.heldElsewhere) {
            // Makes sure the row tested what it says: the claim was really obtained by the test
            // and is still held after the run.
            ASSERT_NE(other.claim, nullptr);
            EXPECT_TRUE(recording->Written().empty()) << "sent to a module another update holds";
        }
    }
}

// A bus whose claims cannot be made at all, as a FIFO planted at a lock path makes them.
class ClaimsFail : public link::ForwardingBus {
public:
    using ForwardingBus::ForwardingBus;
    // A null claim with a text in the second field means that no claim could be made, and the text
    // is the cause. HeldByProcess leaves that field empty and fills the third, and this difference
    // is what separates claim-failed from busy.
    link::ClaimResult ClaimUpdate(const std::string&) override {
        return {nullptr,
                "/run/lock/verdanthos-update-sim-usb-1.lock is a FIFO of user mallory, "
                "not a lock file: remove it",
                {}};
    }
};

// A module another process holds, as the OS tells who: the busy line names the holder.
class HeldByProcess : public link::ForwardingBus {
public:
    using ForwardingBus::ForwardingBus;
    // The third field is the holder's description. The run puts it in brackets after the busy
    // message, before the time.
    link::ClaimResult ClaimUpdate(const std::string&) override {
        return {nullptr, {}, "process 812, user ana"};
    }
};

TEST_F(CliOutputTest, BusySaysWhoHoldsTheModule) {
    const std::string scenario = dir_.Write("outcome.json", R"({"start_in_loader": true})");
    const auto wrap = [&](link::HidBus& made) -> std::unique_ptr<link::HidBus> {
        return std::make_unique<HeldByProcess>(made);
    };
    const ToolRun run = RunTool({"--simulate", "--scenario", scenario, file_}, wrap);
    EXPECT_EQ(run.code, cli::kExitBusy) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Error: The device sim-usb-1 is held by another update! "
                                   "(process 812, user ana) ("));
}

// A claim that cannot be made is its own cause, not "busy": nothing is sent, the log says
// why, the exit code and the advice are its own.
TEST_F(CliOutputTest, AClaimThatCannotBeMadeIsNotBusy) {
    const std::string scenario = dir_.Write("outcome.json", R"({"start_in_loader": true})");
    std::unique_ptr<test::RecordingBus> recording;
    const auto wrap = [&](link::HidBus& made) -> std::unique_ptr<link::HidBus> {
        recording = std::make_unique<test::RecordingBus>(made);
        // ClaimsFail sits outside the recording bus, so it answers the claim itself, while a
        // report sent in spite of that would still pass through and be recorded.
        return std::make_unique<ClaimsFail>(*recording);
    };
    const ToolRun run = RunTool({"--simulate", "--scenario", scenario, "--json", file_}, wrap);
    EXPECT_EQ(run.code, cli::kExitClaimFailed) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u);
    const auto result = nlohmann::json::parse(lines.back());
    // The same cause is spelled with a hyphen as the outcome and with an underscore as the reason;
    // both spellings are part of the output and are fixed here.
    EXPECT_EQ(result.at("outcome"), "claim-failed");
    EXPECT_EQ(result.at("reason"), "claim_failed");
    EXPECT_EQ(result.at("exit_code"), cli::kExitClaimFailed);
    EXPECT_EQ(
        nlohmann::json::parse(lines[lines.size() - 2]).at("text"),
        "Error: Cannot claim the device sim-usb-1: /run/lock/verdanthos-update-sim-usb-1.lock "
        "is a FIFO of user mallory, not a lock file: remove it");
    EXPECT_TRUE(recording->Written().empty()) << "sent to a module it could not claim";
    EXPECT_THAT(run.err, HasSubstr("no claim on the module could be made, so nothing was sent"));
    // Advice to let another update finish would mislead here, since no other update holds the
    // module and waiting would change nothing.
    EXPECT_THAT(run.err, Not(HasSubstr("let it finish")));
}

TEST_F(CliOutputTest, JsonRecordsWithVerbose) {
    const ToolRun run = RunTool({"--simulate", "--scenario", scenario_, "--json", "-v", file_});
    ASSERT_EQ(run.code, 0) << run.err;
    int records = 0;
    for (const auto& line : Lines(run.out)) {
        const auto event = nlohmann::json::parse(line);
        if (event.at("event") == "record") {
            // Counted before the comparison, so the numbers must run 1, 2, 3 without gap or
            // repeat. If record 3 went out twice, the count would be 4 while the number was still
            // 3.
            ++records;
            EXPECT_EQ(event.at("number"), records);
            EXPECT_EQ(event.at("attempt"), 1);
            EXPECT_EQ(event.at("status"), 0x1A);
        }
    }
    EXPECT_EQ(records, 40);
}

// Standard error that is no terminal gets a plain line every 10 %, whole lines only,
// each after the log lines written before it.
TEST_F(CliOutputTest, ProgressLinesEveryTenPercent) {
    const ToolRun run = RunTool({"--simulate", "--scenario", scenario_, file_});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<std::string> expected;
    // Eleven lines, from 0 to 100. Each record adds 2.5 %, so every fourth one reaches the next
    // multiple of ten. The comparison is exact: a plain run may put nothing else on standard
    // error.
    for (int percent = 0; percent <= 100; percent += 10) {
        expected.push_back("Downloading " + std::to_string(percent) + "%");
    }
    EXPECT_EQ(Lines(run.err), expected);
    // A carriage return is how a bar redraws its line; in a redirected log it would leave one long
    // garbled line.
    EXPECT_THAT(run.out, Not(HasSubstr("\r")));
    EXPECT_THAT(run.err, Not(HasSubstr("\r")));
}

TEST_F(CliOutputTest, VerboseAndQuiet) {
    const ToolRun verbose = RunTool({"--simulate", "--scenario", scenario_, "-v", file_});
    ASSERT_EQ(verbose.code, 0) << verbose.err;
    EXPECT_THAT(verbose.err, HasSubstr("record 1 at 0x0000, "));
    // Only the start is compared, the offset is left open: record 40 begins after 39 records of 60
    // bytes, at 2340.
    EXPECT_THAT(verbose.err, HasSubstr("record 40 at 0x"));
    EXPECT_THAT(verbose.err, HasSubstr("attempt 1: status 0x1A\n"));

    const ToolRun quiet = RunTool({"--simulate", "--scenario", scenario_, "-q", file_});
    ASSERT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    // regex_match covers the whole output, so -q must leave exactly this one line with its time,
    // and no earlier log line.
    EXPECT_TRUE(std::regex_match(
        quiet.out, std::regex(R"(The Target updates successfully! \(\d\d:\d\d:\d\d\)\n)")))
        << quiet.out;

    const ToolRun quietFailure =
        RunTool({"--simulate", "--scenario", dir_.Write("absent.json", R"({"present": false})"),
                 "-q", file_});
    EXPECT_EQ(quietFailure.code, cli::kExitNoDevice);
    // ElementsAre with a single matcher asks for exactly one line: -q still reports a failure, but
    // nothing that led up to it.
    EXPECT_THAT(Lines(quietFailure.out), ::testing::ElementsAre(HasSubstr("Can't find")));
}

TEST_F(CliOutputTest, ArgumentsRefusedInPlainWords) {
    const std::string absent = dir_.Write("absent.json", R"({"present": false})");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string said;  // on standard error, or standard output for a run
    };
    const Case cases[] = {
        {{"--simulate", "--wait", "-1", file_},
         cli::kExitUsage,
         "--wait: takes a number of seconds from 0 to 86400 (a day), not \"-1\""},
        {{"--simulate", "--vid", "12G", file_}, cli::kExitUsage, "not \"12G\""},
        {{"--simulate", "--pid", "0x", file_}, cli::kExitUsage, "1 to 4 hexadecimal digits"},
        {{"--simulate", "--vid", "0xF0E1", "--pid", "0X5a01", "--list"}, cli::kExitOk, "F0E1:5A01"},
        {{"--check", file_, "--simulate"}, cli::kExitUsage, "--simulate excludes --check"},
        {{"--check", file_, file_},
         cli::kExitUsage,
         "--check checks one update file at a time: \"" + file_ + "\" is one too many\n"},
        {{"--simulate", "--modules", "2", "--modules", "3", file_},
         cli::kExitUsage,
         "--modules is given more than once: give it once\n"},
        {{"--check", file_, "--check", file_},
         cli::kExitUsage,
         "--check is given more than once: give it once\n"},
        {{"--modules", "9", "--simulate", file_},
         cli::kExitUsage,
         "--modules: takes a number of modules from 1 to 8, not \"9\""},
        {{"--simulate", "--scenario", file_ + ".json", file_},
         cli::kExitUsage,
         "--scenario: " + file_ + ".json: no such file"},
        {{"--simulate", "--scenario", dir_.path().string(), file_},
         cli::kExitUsage,
         "--scenario: " + dir_.path().string() + ": a directory, not a file"},
        {{"--simulate", "--scenario", dir_.Write("broken.json", "{\n\"present\": tru\n}"), file_},
         cli::kExitUsage,
         "scenario " + (dir_.path() / "broken.json").string() + ": line 2: this is not JSON"},
        {{"--list", "--simulate", file_}, cli::kExitUsage, "file excludes --list"},
        {{"--scenario", absent, file_}, cli::kExitUsage, "--scenario requires --simulate"},
        {{"-v", "-q", "--simulate", file_}, cli::kExitUsage, "excludes"},
        {{"--simulate", "--scenario", absent, "--list"},
         cli::kExitNoDevice,
         "no module F0E1:5A01 found\n"},
        {{"--simulate", "--scenario", absent, "--list", "--wait", "0.3"},
         cli::kExitNoDevice,
         "no module F0E1:5A01 found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        // Both streams are searched together because the expected text is on standard output for
        // the listing that succeeds and on standard error for refused arguments.
        EXPECT_THAT(run.out + run.err, HasSubstr(c.said));
        EXPECT_THAT(run.err, Not(HasSubstr("stoul")));
        // Never the libraries' own words.
        for (const char* library :
             {"Value ", "File does not exist", "json.exception", "range", "At Most"}) {
            // This binds the tool's own wording as well: a message that used the word "range"
            // would fail, so limits are written as "from 1 to 8".
            EXPECT_THAT(run.err, Not(HasSubstr(library)));
        }
        if (c.code == cli::kExitUsage) {
            EXPECT_EQ(run.out, "") << "nothing may run on refused arguments";
        }
    }
}

// --check with its file anywhere on the line: the same check, whatever the order.
TEST_F(CliOutputTest, TheOrderOfTheOptionsDoesNotMatter) {
    // The library keeps the keys of an object sorted, so the expected text has bytes, file, ok,
    // records in that order however they are written here. dump() also escapes the path, which
    // matters where it contains backslashes.
    const std::string json =
        nlohmann::json{{"bytes", 2400}, {"file", file_}, {"ok", true}, {"records", 40}}.dump() +
        "\n";
    // In the orders where --check is not followed by the name, the file is found as the free
    // argument of the line; the last row ties it to the option with an equals sign.
    const std::vector<std::string> orders[] = {
        {"--check", file_, "--json"}, {"--check", "--json", file_},   {"--json", "--check", file_},
        {file_, "--json", "--check"}, {"--check=" + file_, "--json"},
    };
    for (const auto& args : orders) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.code, cli::kExitOk) << run.err;
        EXPECT_EQ(run.out, json);
    }
    // An empty name after the equals sign counts as no name at all. With --json the complaint is
    // still plain text on standard error.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--check"}, std::vector<std::string>{"--check=", "--json"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.code, cli::kExitUsage);
        EXPECT_EQ(run.err, "--check needs the name of an update file\n");
    }
}

}  // namespace
}  // namespace verdanthos
