// The command line with several simulated modules: listing, choosing one, updating all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "cli/cli_app.h"
#include "cli/list_devices.h"
#include "cli_run.h"
#include "platform/platform.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"

namespace verdanthos {
namespace {

using test::RunTool;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the whole command line against one, two or three simulated modules and judges it by its
// exit code and its two output streams. The fixture writes the scenario files and one update file
// into its own directory, and the tests hand their paths to RunTool as arguments. Scenarios go to
// the modules in the order given, so a test can make one module refuse or vanish and tell from the
// result which one was reached.
class CliModulesTest : public ::testing::Test {
protected:
    // The counter goes up before it is used, so the calls write scenario1.json, scenario2.json and
    // so on. With one fixed name, two scenarios of the same run would share a path and could not
    // differ.
    std::string Scenario(const std::string& json) {
        return dir_.Write("scenario" + std::to_string(++scenarios_) + ".json", json);
    }

    // dir_ and scenarios_ must stay above the strings below: members are initialised in the order
    // of their declaration, and those initialisers already write into dir_ and count with
    // scenarios_.
    test::TempDir dir_;
    int scenarios_ = 0;
    std::string file_ =
        dir_.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImage({130, 10, 200, 62})));
    const std::string fine_ = Scenario(R"({"restart_delay_ms": 20, "frame_latency_us": 0})");
    // The error number comes from the platform layer, so the JSON is pieced together around it
    // instead of holding a fixed number.
    const std::string deniedOpen_ =
        Scenario(R"({"open_error": )" + std::to_string(platform::AccessDeniedError()) + "}");
};

// The first module gets fine_ and opens, the second gets deniedOpen_ and does not; a listed module
// that cannot be opened still leaves the exit code at kExitOk. Both streams are compared whole, so
// spacing and line order are fixed too.
TEST_F(CliModulesTest, ListShowsIdentityNodeSerialAndWhetherItOpens) {
    const std::vector<std::string> twoModules{"--simulate", "--modules",  "2",         "--scenario",
                                              fine_,        "--scenario", deniedOpen_, "--list"};
    // Only a module that opens is asked for its version.
    const std::string first =
        "sim-usb-1  /dev/sim-hidraw0  serial SIM0001  F0E1:5A01  can be opened  version "
        "Verdanthos_V1.00\n";
    // The backend says why and what to do; the listing passes its hint on.
    const std::string second =
        "sim-usb-2  /dev/sim-hidraw1  serial SIM0002  F0E1:5A01  permission denied: the "
        "simulated port refuses access\n";
    // The name comes back as it was typed, prefix included: for serial:SIM000 the first line says
    // "at serial:SIM000 found". The sim-usb-9 row spells the same two lines out, so the wording
    // does not rest on this helper alone.
    const auto noModule = [](const std::string& name) {
        return "no module F0E1:5A01 at " + name + " found\nno module named " + name +
               "; --list shows the modules F0E1:5A01 attached, by identity, node and serial\n";
    };
    struct Case {
        std::vector<std::string> more;
        int code;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{}, cli::kExitOk, first + second, ""},
        {{"--device", "sim-usb-2"}, cli::kExitOk, second, ""},
        {{"--device", "/dev/sim-hidraw0"}, cli::kExitOk, first, ""},
        {{"--device", "serial:SIM0002"}, cli::kExitOk, second, ""},
        {{"--device", "sim-usb-9"},
         cli::kExitNoDevice,
         "",
         "no module F0E1:5A01 at sim-usb-9 found\nno module named sim-usb-9; --list shows the "
         "modules F0E1:5A01 attached, by identity, node and serial\n"},
        // Exact: not in another case, not cut short, and not without its prefix.
        {{"--device", "serial:sim0002"}, cli::kExitNoDevice, "", noModule("serial:sim0002")},
        {{"--device", "serial:SIM000"}, cli::kExitNoDevice, "", noModule("serial:SIM000")},
        {{"--device", "SIM0002"}, cli::kExitNoDevice, "", noModule("SIM0002")},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = twoModules;
        args.insert(args.end(), c.more.begin(), c.more.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const test::CliRun run = RunTool(args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// A serial is the device's own text: none is said so, and control characters in one are
// written out on the line; JSON gives it as it is, or null.
TEST_F(CliModulesTest, ListShowsTheSerialWrittenOutOrNone) {
    struct Case {
        const char* name;
        std::string scenario;
        std::string field;  // on the line, between the node and the identifiers
        nlohmann::json json;
    };
    const Case cases[] = {
        {"its own", R"({"serial": "VD-0042"})", "serial VD-0042", "VD-0042"},
        {"none", R"({"serial": ""})", "serial (none)", nullptr},
        {"a line break and an escape", R"({"serial": "VD\n\u001b[2J"})", "serial VD\\n\\x1B[2J",
         "VD\n\x1b[2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string scenario = Scenario(c.scenario);
        const test::CliRun human = RunTool({"--simulate", "--scenario", scenario, "--list"});
        EXPECT_EQ(human.code, cli::kExitOk) << human.err;
        EXPECT_EQ(human.out, "sim-usb-1  /dev/sim-hidraw0  " + c.field +
                                 "  F0E1:5A01  can be opened  version Verdanthos_V1.00\n");
        const test::CliRun json =
            RunTool({"--simulate", "--scenario", scenario, "--list", "--json"});
        EXPECT_EQ(json.code, cli::kExitOk) << json.err;
        // The whole output is parsed as one value, so anything printed after the module's object
        // throws and fails the test. at() also throws on an absent key: a module without a serial
        // must say null, neither leaving the field out nor giving an empty string.
        EXPECT_EQ(nlohmann::json::parse(json.out).at("serial"), c.json);
    }
}

// The exit code tells which module was spoken to: kExitRefused can only come from the first,
// kExitOk only from the second, and kExitNoDevice means that neither matched the name.
TEST_F(CliModulesTest, DeviceUpdatesOnlyTheModuleItNames) {
    // The first module would refuse: only the second may be the one spoken to.
    const std::string refusing = Scenario(R"({"wrong_echo": true})");
    struct Case {
        std::string device;
        int code;
    };
    // The second one's loader gives another serial: named by its serial, it is followed
    // through its restart by its port.
    const std::string newLoaderSerial =
        Scenario(R"({"restart_delay_ms": 20, "frame_latency_us": 0, "loader_serial": "BOOT2"})");
    const Case cases[] = {
        {"", cli::kExitRefused},  // the first match, as ever
        {"sim-usb-2", cli::kExitOk},
        {"/dev/sim-hidraw1", cli::kExitOk},
        {"serial:SIM0002", cli::kExitOk},
        {"sim-usb-3", cli::kExitNoDevice},
        {"serial:SIM0003", cli::kExitNoDevice},
        {"serial:BOOT2", cli::kExitNoDevice},  // not before the restart
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        std::vector<std::string> args{"--simulate", "--modules",    "2", "--scenario", refusing,
                                      "--scenario", newLoaderSerial};
        if (!c.device.empty()) {
            args.insert(args.end(), {"--device", c.device});
        }
        args.push_back(file_);
        const test::CliRun run = RunTool(args);
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
    }
}

// JSON lines name the module --device chose; a wait for a module that is not there is a
// wait for that one, not for any other match.
TEST_F(CliModulesTest, DeviceNamesTheJsonLinesAndBoundsTheWait) {
    // The device field repeats the name as given: serial:SIM0002 is not turned into sim-usb-2,
    // although both mean the same module.
    for (const std::string device : {"sim-usb-2", "serial:SIM0002"}) {
        SCOPED_TRACE(device);
        const test::CliRun run = RunTool({"--simulate", "--modules", "2", "--scenario", fine_,
                                          "--device", device, "--wait", "5", "--json", file_});
        ASSERT_EQ(run.code, cli::kExitOk) << run.out << run.err;
        std::istringstream lines(run.out);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            EXPECT_EQ(nlohmann::json::parse(line).at("device"), device) << line;
        }
        // Without this, a run that printed nothing would pass, as the loop above would have no
        // line to check.
        EXPECT_GT(count, 0);
    }

    // Two matching modules are attached all the while, so a wait that accepted any match would end
    // at once and update one of them. Here it must run out after 0.2 seconds.
    for (const std::string device : {"sim-usb-3", "serial:SIM0003"}) {
        SCOPED_TRACE(device);
        const test::CliRun absent = RunTool({"--simulate", "--modules", "2", "--scenario", fine_,
                                             "--device", device, "--wait", "0.2", file_});
        EXPECT_EQ(absent.code, cli::kExitNoDevice) << absent.out << absent.err;
        EXPECT_THAT(absent.err, HasSubstr("appeared within"));
    }
}

TEST_F(CliModulesTest, AllGivesEachModuleASummaryAndTheFirstFailureItsCode) {
    const std::string refusing = Scenario(R"({"wrong_echo": true})");
    // The first record has 130 bytes and takes three data frames, so the unplug at frame 3 falls
    // inside it, after the download has begun and long before it could complete.
    const std::string unplugged =
        Scenario(R"({"restart_delay_ms": 20, "frame_latency_us": 0, "unplug_at_data_frame": 3})");
    // A restart of 60 seconds against the --restart-timeout of 0.3 in its row: the timeout runs
    // out first by a wide margin.
    const std::string neverBack = Scenario(R"({"restart_delay_ms": 60000})");
    const std::string ok = "summary: updated";
    struct Case {
        const char* name;
        std::vector<std::string> scenarios;
        std::vector<std::string> extra;
        int code;
        std::vector<std::string> summaries;
    };
    // A single scenario serves all three modules, three are dealt out one each. The two middle
    // rows hold the same failures in swapped places: codes 6 then 5 give 6, codes 5 then 6 give 5.
    // So the place of the module decides, not the lowest or the highest code.
    const Case cases[] = {
        {"all fine, one scenario for all", {fine_}, {}, cli::kExitOk, {ok, ok, ok}},
        {"refused and unplugged",
         {fine_, refusing, unplugged},
         {},
         cli::kExitRefused,
         {ok, "summary: failed, exit code 6 (device refused the update)",
          "summary: failed, exit code 5 (device not responding)"}},
        {"unplugged first",
         {unplugged, refusing, fine_},
         {},
         cli::kExitNoResponse,
         {"summary: failed, exit code 5 (device not responding)",
          "summary: failed, exit code 6 (device refused the update)", ok}},
        {"one does not come back",
         {fine_, neverBack, fine_},
         {"--restart-timeout", "0.3"},
         cli::kExitNoRestart,
         {ok, "summary: failed, exit code 7 (device did not come back after restarting)", ok}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--simulate", "--modules", "3", "--all"};
        for (const std::string& scenario : c.scenarios) {
            args.insert(args.end(), {"--scenario", scenario});
        }
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back(file_);
        const test::CliRun run = RunTool(args);
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        std::string summaries;
        // The expected summaries are joined into one text before the search, so they must stand in
        // module order with no other line between them. Searching for each alone would miss a
        // swap.
        for (std::size_t i = 0; i < c.summaries.size(); ++i) {
            summaries += "[sim-usb-" + std::to_string(i + 1) + "] " + c.summaries[i] +
                         ", version before: Verdanthos_V1.00\n";
        }
        EXPECT_THAT(run.err, HasSubstr(summaries));
        EXPECT_THAT(run.out, Not(HasSubstr("summary:")));
    }
}

// --all --json: one stream of JSON lines, each naming its module by identity, with a
// result per module; the text for people, summaries included, on standard error.
TEST_F(CliModulesTest, AllWithJsonNamesEachModuleByItsIdentity) {
    const std::string refusing = Scenario(R"({"wrong_echo": true})");
    const test::CliRun run = RunTool({"--simulate", "--modules", "2", "--scenario", fine_,
                                      "--scenario", refusing, "--all", "--json", file_});
    EXPECT_EQ(run.code, cli::kExitRefused) << run.out << run.err;
    std::map<std::string, nlohmann::json> results;
    std::set<std::string> devices;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto event = nlohmann::json::parse(line);  // throws: the test fails
        const std::string device = event.at("device");
        devices.insert(device);
        if (event.at("event") == "result") {
            // Checked before the result is stored, because a second one would silently replace the
            // first and the map would still hold two entries.
            EXPECT_FALSE(results.contains(device)) << "two results for " << device;
            results[device] = event;
        }
    }
    EXPECT_EQ(devices, (std::set<std::string>{"sim-usb-1", "sim-usb-2"}));
    // The run must stop here if a result is missing: operator[] below would add a null entry for
    // the absent module, and at() on it would throw instead of saying what was wrong.
    ASSERT_EQ(results.size(), 2u) << run.out;
    EXPECT_EQ(results["sim-usb-1"].at("exit_code"), cli::kExitOk);
    EXPECT_EQ(results["sim-usb-1"].at("outcome"), "completed");
    EXPECT_EQ(results["sim-usb-2"].at("exit_code"), cli::kExitRefused);
    EXPECT_THAT(run.err,
                HasSubstr("[sim-usb-1] summary: updated, version before: Verdanthos_V1.00\n"));
    EXPECT_EQ(results["sim-usb-1"].at("version"), "Verdanthos_V1.00");
    EXPECT_THAT(run.err, HasSubstr("[sim-usb-2] summary: failed, exit code 6"));
}

TEST_F(CliModulesTest, ModuleOptionsThatCannotBeMet) {
    // 0 and 9 lie just outside the 1 to 8 modules allowed, and two scenarios for three modules are
    // neither one for all nor one for each. The other rows combine options that exclude each other
    // or lack the one they need.
    const std::vector<std::string> argLists[] = {
        {"--simulate", "--modules", "2", "--all", "--device", "sim-usb-1", file_},
        {"--modules", "2", file_},  // without --simulate
        {"--simulate", "--modules", "0", file_},
        {"--simulate", "--modules", "9", file_},
        {"--simulate", "--modules", "3", "--scenario", fine_, "--scenario", fine_, file_},
        {"--simulate", "--modules", "2", "--all", "--list"},
        {"--simulate", "--modules", "2", "--all", "-q", file_},
        {"--check", file_, "--all"},
        {"--check", file_, "--device", "sim-usb-1"},
    };
    for (const auto& args : argLists) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const test::CliRun run = RunTool(args);
        EXPECT_EQ(run.code, cli::kExitUsage) << run.out << run.err;
        // This log line opens an update run, so its absence shows that the arguments were refused
        // before any module was looked for.
        EXPECT_THAT(run.out, Not(HasSubstr("Device Connected.")));
        EXPECT_NE(run.err, "");
    }
}

}  // namespace
}  // namespace verdanthos
