// Causes a script can read: the JSON result's reason and the fields around it, the exit
// code and its JSON name, one advice line per module of --all, open failures by class.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "bus/udev_rule.h"
#include "cli/exit_codes.h"
#include "cli_run.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"

namespace verdanthos {
namespace {

using test::RunTool;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// OS error numbers for a scenario's "open_error": an I/O error, and a device another holder
// keeps for now.
#ifdef _WIN32
const std::string kIoError = "1117";  // ERROR_IO_DEVICE
const std::string kBusyError = "32";  // ERROR_SHARING_VIOLATION
#else
const std::string kIoError = "5";     // EIO
const std::string kBusyError = "16";  // EBUSY
#endif

class RunCausesTest : public ::testing::Test {
protected:
    std::string Scenario(const std::string& json) {
        return dir_.Write("scenario" + std::to_string(++scenarios_) + ".json", json);
    }
    test::TempDir dir_;
    int scenarios_ = 0;
    // 40 records of 60 bytes: record n starts at offset 60 * (n - 1).
    std::string file_ =
        dir_.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(2400, 60)));
};

// Every way a single run ends: its exit code, the JSON name of that code, its reason, and
// where they apply the record, offset, status and node.
TEST_F(RunCausesTest, TheResultSaysWhy) {
    const std::string misnamed =
        dir_.Write("firmware.led", sim::ToUpdateText(sim::MakeImage({60})));
    const std::string badSum = dir_.Write("Verdanthos_bad.led", "00 05 11 22 33 9B FF");
    const nlohmann::json none = nullptr;
    struct Case {
        const char* name;
        std::string scenario;
        std::vector<std::string> extra;  // before the file
        std::string file;                // empty: the good one
        int code;
        std::string outcome;
        std::string reason;
        nlohmann::json record;
        nlohmann::json offset;
        nlohmann::json status;
        nlohmann::json node;
    };
    const std::string node0 = "/dev/sim-hidraw0";
    const Case cases[] = {
        {"completed",
         R"({"start_in_loader": true})",
         {},
         "",
         0,
         "completed",
         "completed",
         none,
         none,
         none,
         node0},
        {"record refused",
         R"({"start_in_loader": true, "record_answers": {"1": [36, 36, 36, 36, 36]}})",
         {},
         "",
         cli::kExitRefused,
         "refused",
         "record_refused",
         2,
         60,
         36,
         node0},
        {"wrong answer",
         R"({"wrong_echo": true})",
         {},
         "",
         cli::kExitRefused,
         "refused",
         "wrong_answer",
         none,
         none,
         none,
         node0},
        {"no answer",
         R"({"silent_version_query": true})",
         {},
         "",
         cli::kExitNoResponse,
         "no-response",
         "no_answer",
         none,
         none,
         none,
         node0},
        {"module left",
         R"({"start_in_loader": true, "unplug_at_data_frame": 3})",
         {},
         "",
         cli::kExitNoResponse,
         "no-response",
         "module_left",
         3,
         120,
         none,
         node0},
        {"permission",
         R"({"open_error": "access_denied"})",
         {},
         "",
         cli::kExitCannotOpen,
         "cannot-open",
         "permission_denied",
         none,
         none,
         none,
         node0},
        {"I/O error on open",
         R"({"open_error": )" + kIoError + "}",
         {},
         "",
         cli::kExitNoResponse,
         "no-response",
         "open_failed",
         none,
         none,
         none,
         node0},
        {"busy on open",
         R"({"open_error": )" + kBusyError + "}",
         {},
         "",
         cli::kExitBusy,
         "busy",
         "busy",
         none,
         none,
         none,
         node0},
        {"gone on open",
         R"({"open_error": "not_found"})",
         {},
         "",
         cli::kExitNoDevice,
         "no-device",
         "module_gone",
         none,
         none,
         none,
         node0},
        {"no restart",
         R"({"restart_delay_ms": 60000})",
         {"--restart-timeout", "0.2"},
         "",
         cli::kExitNoRestart,
         "no-restart",
         "restart_timeout",
         none,
         none,
         none,
         node0},
        {"0x77 early",
         R"({"start_in_loader": true, "record_answers": {"0": ["0x77"]}})",
         {},
         "",
         0,
         "device-completed",
         "device_completed",
         1,
         0,
         0x77,
         node0},
        {"no module",
         R"({"present": false})",
         {},
         "",
         cli::kExitNoDevice,
         "no-device",
         "no_module",
         none,
         none,
         none,
         none},
        {"file missing",
         "",
         {},
         (dir_.path() / "Verdanthos_none.led").string(),
         cli::kExitFileRefused,
         "file-refused",
         "file_missing",
         none,
         none,
         none,
         node0},
        {"file misnamed",
         "",
         {},
         misnamed,
         cli::kExitFileRefused,
         "file-refused",
         "file_misnamed",
         none,
         none,
         none,
         node0},
        {"bad checksum",
         "",
         {},
         badSum,
         cli::kExitFileRefused,
         "file-refused",
         "record_bad",
         none,
         none,
         none,
         node0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--simulate", "--json"};
        if (!c.scenario.empty()) {
            args.insert(args.end(), {"--scenario", Scenario(c.scenario)});
        }
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const std::string file = c.file.empty() ? file_ : c.file;
        args.push_back(file);
        const test::CliRun run = RunTool(args);
        EXPECT_EQ(run.code, c.code) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_FALSE(lines.empty());
        const auto result = nlohmann::json::parse(lines.back());
        EXPECT_EQ(result.at("event"), "result");
        EXPECT_EQ(result.at("exit_code"), c.code);
        EXPECT_EQ(result.at("outcome"), c.outcome);
        EXPECT_EQ(result.at("reason"), c.reason);
        EXPECT_EQ(result.at("record"), c.record);
        EXPECT_EQ(result.at("offset"), c.offset);
        EXPECT_EQ(result.at("status"), c.status);
        EXPECT_EQ(result.at("node"), c.node);
        EXPECT_EQ(result.at("file"), file);
        EXPECT_TRUE(std::regex_match(result.at("at").get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
            << result.at("at");
        if (c.code == 0) {
            EXPECT_EQ(result.at("detail"), nullptr);
        } else {
            // The advice a person reads last on standard error, for a script too.
            const std::vector<std::string> errLines = Lines(run.err);
            ASSERT_FALSE(errLines.empty());
            EXPECT_EQ(result.at("detail"), errLines.back());
        }
        if (c.node == node0 && c.code != cli::kExitFileRefused) {
            EXPECT_EQ(result.at("identity"), "sim-usb-1");
            EXPECT_EQ(result.at("serial"), "SIM0001");
        }
        // Nothing says no-restart beside a version its loader answered.
        if (c.outcome == "no-restart") {
            EXPECT_EQ(result.at("loader_version"), nullptr);
        }
    }
}

// Only a permission gives exit 8 and the udev advice; a busy, gone or failing module its
// own cause and next step, naming its own node.
TEST_F(RunCausesTest, OpenFailuresByClass) {
    struct Case {
        const char* name;
        std::string openError;
        int code;
        std::string advice;
    };
    const Case cases[] = {
#ifndef _WIN32
        {"permission", R"("access_denied")", cli::kExitCannotOpen,
         "permission denied on /dev/sim-hidraw0: install the udev rule"},
#endif
        {"I/O error", kIoError, cli::kExitNoResponse, "cannot open /dev/sim-hidraw0 ("},
        {"busy", kBusyError, cli::kExitBusy, "/dev/sim-hidraw0 is busy ("},
        {"gone", R"("not_found")", cli::kExitNoDevice,
         "/dev/sim-hidraw0 went away as it was opened ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::CliRun run =
            RunTool({"--simulate", "--scenario", Scenario(R"({"open_error": )" + c.openError + "}"),
                     file_});
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.advice));
        if (c.code != cli::kExitCannotOpen) {
            EXPECT_THAT(run.err, Not(HasSubstr("permission denied")));
            EXPECT_THAT(run.err, Not(HasSubstr("udev")));
        }
    }
}

// --all: each module that failed gets its own advice line with its own cause and node,
// and the last line states the exit rule.
TEST_F(RunCausesTest, AllGivesEachFailedModuleItsOwnAdvice) {
    const std::string ok = R"({"restart_delay_ms": 20})";
    struct Case {
        const char* name;
        std::vector<std::string> scenarios;
        int code;
        std::vector<std::string> advice;  // in port order, one per failed module
        std::string lastLine;
    };
    const Case cases[] = {
        {"a refused record",
         {ok, R"({"start_in_loader": true, "record_answers": {"1": [36, 36, 36, 36, 36]}})"},
         cli::kExitRefused,
         {"[sim-usb-2] module sim-usb-2 refused record 2 with status 0x24 (the flash did not "
          "read back as written)"},
         "1 of 2 modules updated; exit code 6 (device refused the update), the code of "
         "sim-usb-2, the first module in port order that was not updated"},
        {"an I/O error on open",
         {ok, R"({"open_error": )" + kIoError + "}"},
         cli::kExitNoResponse,
         {"[sim-usb-2] cannot open /dev/sim-hidraw1 ("},
         "1 of 2 modules updated; exit code 5 (device not responding), the code of sim-usb-2, "
         "the first module in port order that was not updated"},
#ifndef _WIN32
        {"a permission",
         {R"({"open_error": "access_denied"})", ok},
         cli::kExitCannotOpen,
         {"[sim-usb-1] permission denied on /dev/sim-hidraw0"},
         "1 of 2 modules updated; exit code 8 (device found but cannot be opened), the code "
         "of sim-usb-1, the first module in port order that was not updated"},
#endif
        {"two failures, two lines",
         {R"({"wrong_echo": true})", ok, R"({"silent_version_query": true})"},
         cli::kExitRefused,
         {"[sim-usb-1] module sim-usb-1 would not enter its update mode",
          "[sim-usb-3] module sim-usb-3 did not answer"},
         "1 of 3 modules updated; exit code 6 (device refused the update), the code of "
         "sim-usb-1, the first module in port order that was not updated"},
        {"all updated",
         {ok, ok},
         0,
         {},
         "2 of 2 modules updated; exit code 0: every module was updated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--simulate", "--modules", std::to_string(c.scenarios.size()),
                                      "--all"};
        for (const std::string& scenario : c.scenarios) {
            args.insert(args.end(), {"--scenario", Scenario(scenario)});
        }
        args.push_back(file_);
        const test::CliRun run = RunTool(args);
        EXPECT_EQ(run.code, c.code) << run.err;
        const std::vector<std::string> errLines = Lines(run.err);
        ASSERT_GE(errLines.size(), c.advice.size() + 1);
        EXPECT_EQ(errLines.back(), c.lastLine);
        // The advice lines come right before the last, after the summaries.
        for (std::size_t i = 0; i < c.advice.size(); ++i) {
            const std::string& line = errLines[errLines.size() - 1 - c.advice.size() + i];
            EXPECT_THAT(line, ::testing::StartsWith(c.advice[i]));
        }
        // Exactly one line per failed module between the last summary and the rule.
        std::size_t lastSummary = 0;
        for (std::size_t i = 0; i < errLines.size(); ++i) {
            if (errLines[i].find("] summary: ") != std::string::npos) {
                lastSummary = i;
            }
        }
        EXPECT_EQ(errLines.size() - lastSummary - 2, c.advice.size()) << run.err;
        EXPECT_THAT(run.out, Not(HasSubstr("summary:")));
        EXPECT_THAT(run.out, Not(HasSubstr("Downloading ")));
    }
}

// --all: a port the simulation has with no module on it is said.
TEST_F(RunCausesTest, AllSaysAPortWithNoModule) {
    const std::string ok = Scenario(R"({"restart_delay_ms": 20})");
    const std::string absent = Scenario(R"({"present": false})");
    const test::CliRun run = RunTool({"--simulate", "--modules", "3", "--scenario", ok,
                                      "--scenario", ok, "--scenario", absent, "--all", file_});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("[sim-usb-3] no module on this port"));
}

// --all --json: each module's versions once, its loader's in its result.
TEST_F(RunCausesTest, AllWithJsonGivesEachModulesVersions) {
    const std::string ok = Scenario(R"({"restart_delay_ms": 20})");
    const test::CliRun run =
        RunTool({"--simulate", "--modules", "2", "--scenario", ok, "--all", "--json", file_});
    ASSERT_EQ(run.code, 0) << run.err;
    std::map<std::string, std::vector<std::pair<std::string, bool>>> versions;
    std::map<std::string, nlohmann::json> results;
    for (const std::string& line : Lines(run.out)) {
        const auto event = nlohmann::json::parse(line);
        if (event.at("event") == "version") {
            versions[event.at("device")].emplace_back(event.at("version"), event.at("loader"));
        } else if (event.at("event") == "result") {
            results[event.at("device")] = event;
        }
    }
    for (const std::string module : {"sim-usb-1", "sim-usb-2"}) {
        SCOPED_TRACE(module);
        EXPECT_EQ(versions[module], (std::vector<std::pair<std::string, bool>>{
                                        {"Verdanthos_V1.00", false}, {"Verdanthos_BL1.00", true}}));
        EXPECT_EQ(results[module].at("version"), "Verdanthos_V1.00");
        EXPECT_EQ(results[module].at("loader_version"), "Verdanthos_BL1.00");
        EXPECT_EQ(results[module].at("reason"), "completed");
    }
}

// A module that declares the update complete before its last record: the closing line
// says after how many.
TEST_F(RunCausesTest, AnEarlyCompleteSaysAfterHowManyRecords) {
    const std::string early =
        Scenario(R"({"start_in_loader": true, "record_answers": {"2": ["0x77"]}})");
    const test::CliRun run = RunTool({"--simulate", "--scenario", early, file_});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> errLines = Lines(run.err);
    ASSERT_FALSE(errLines.empty());
    EXPECT_EQ(errLines.back(), "the module declared the update complete after 3 of 40 records");
}

// --list: a module that waits in its loader says so, in text and JSON.
TEST_F(RunCausesTest, ListSaysAModuleInItsLoader) {
    const std::string loader = Scenario(R"({"start_in_loader": true})");
    const test::CliRun text = RunTool({"--simulate", "--scenario", loader, "--list"});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("version Verdanthos_BL1.00  waits in its loader"));
    const test::CliRun json = RunTool({"--simulate", "--scenario", loader, "--list", "--json"});
    EXPECT_EQ(nlohmann::json::parse(json.out).at("mode"), "loader");
    const test::CliRun firmware = RunTool({"--simulate", "--list"});
    EXPECT_THAT(firmware.out, Not(HasSubstr("loader")));
}

// The hint for a refused open names the rule as the package installed it, with the reload
// and the replug; only a build tree points at the source's copy.
TEST(UdevRuleHintTest, NamesTheRuleWhereItIs) {
    const std::string installed =
        link::UdevRuleHintFor("/usr/lib/udev/rules.d/" + std::string(link::kUdevRuleName));
    EXPECT_THAT(installed, HasSubstr("/usr/lib/udev/rules.d/70-verdanthos-update.rules"));
    EXPECT_THAT(installed, HasSubstr("udevadm control --reload"));
    EXPECT_THAT(installed, HasSubstr("unplug the module and plug it in again"));
    EXPECT_THAT(installed, Not(HasSubstr("packaging/")));
    EXPECT_THAT(link::UdevRuleHintFor(""),
                HasSubstr("install packaging/70-verdanthos-update.rules"));
}

// A usage error with --json still ends with one JSON line, and a five-digit identifier is
// one: it is not cut to 16 bits.
TEST_F(RunCausesTest, AUsageErrorWithJsonEndsWithOneJsonLine) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json", "--vid", "1F0E1", file_},
          std::vector<std::string>{"--json", "--pid", "15A01", file_},
          std::vector<std::string>{"--json", "--simulate"},
          std::vector<std::string>{"--json", "--lsit"}}) {
        SCOPED_TRACE(args[1]);
        const test::CliRun run = RunTool(args);
        EXPECT_EQ(run.code, cli::kExitUsage);
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 1u) << run.out;
        const auto result = nlohmann::json::parse(lines[0]);
        EXPECT_EQ(result.at("event"), "result");
        EXPECT_EQ(result.at("outcome"), "usage");
        EXPECT_EQ(result.at("exit_code"), cli::kExitUsage);
    }
}

#ifndef _WIN32
// README shows --help as the program gives it (80 columns: standard output is no terminal
// here). Under wine the source tree's path is not the program's to open.
TEST(ReadmeTest, TheHelpBlockIsTheProgramsHelp) {
    std::ifstream in(VERDANTHOS_README, std::ios::binary);
    ASSERT_TRUE(in) << VERDANTHOS_README;
    const std::string readme((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const std::string opening = "```\nUsage: verdanthos-update-cli";
    const std::size_t begin = readme.find(opening);
    ASSERT_NE(begin, std::string::npos);
    const std::size_t end = readme.find("```", begin + 4);
    ASSERT_NE(end, std::string::npos);
    const test::CliRun help = RunTool({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(readme.substr(begin + 4, end - begin - 4), help.out);
}

// The exit codes are said once: each row's help line is in --help, next to its number, and
// each number has one JSON name.
TEST(ExitCodeTableTest, HelpAndNamesComeFromTheOneTable) {
    const test::CliRun help = RunTool({"--help"});
    std::set<std::string> names;
    for (const cli::ExitCodeRow& row : cli::ExitCodeTable()) {
        SCOPED_TRACE(row.code);
        EXPECT_THAT(help.out, HasSubstr("  " + std::to_string(row.code) + " "));
        EXPECT_STREQ(cli::ExitName(row.code), row.name);
        EXPECT_STREQ(cli::ExitMeaning(row.code), row.meaning);
        EXPECT_TRUE(names.insert(row.name).second) << "two codes named " << row.name;
    }
}
#endif

// --check of a file that fails the record check says which record, where and why on
// standard error, as the advice after an update does.
TEST_F(RunCausesTest, CheckSaysTheRecordOnStandardError) {
    const std::string bad = dir_.Write("Verdanthos_bad.led", "00 05 11 22 33 9B FF");
    const test::CliRun run = RunTool({"--check", bad});
    EXPECT_EQ(run.code, cli::kExitFileRefused);
    EXPECT_THAT(run.err, HasSubstr(bad + ": record 1 at offset 0x0000: its checksum does not "
                                         "hold (the sum is 0x0001, not 0); get the file again\n"));
}

}  // namespace
}  // namespace verdanthos
