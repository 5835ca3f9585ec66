// The station's record of every unit, line by line and field by field, and where it may go.
#include "cli/station/station_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "cli/exit_codes.h"
#include "cli/station/station_app.h"
#include "platform/host_name.h"
#include "station_harness.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using test::StationHarness;
using ::testing::HasSubstr;

// Parses each line as a JSON document of its own. An empty or half-written line makes parse throw
// and fails the test, so a read while the station still runs also shows that its lines are whole.
// A file that cannot be opened gives an empty vector, which the size assertions catch.
std::vector<nlohmann::json> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

TEST(StationReport, OneLinePerFinishedRunWithEveryField) {
    StationHarness h;
    const sim::SimulatedModule& a = h.AddModule("port-a");
    sim::FaultPlan refusing = StationHarness::Quick();
    // Index 1 is the second record, so the first one is taken and the refusals begin after it. The
    // answer is repeated 50 times so that each retry meets it again and the run ends refused.
    refusing.recordAnswers[1] = std::vector<sim::RecordAnswer>(50, sim::RecordAnswer::Status(0x24));
    h.AddModule("port-b", refusing, false);
    const auto report = h.dir().path() / "units.jsonl";
    // The temporary stream closes at the end of this statement, so the line is on disk before the
    // station opens the report.
    std::ofstream(report) << "{\"earlier\":true}\n";  // an earlier station's: kept
    h.Start(false, report.string());
    ASSERT_TRUE(h.WaitResults(1));
    // Written when the run ended, before the station's own end.
    ASSERT_EQ(ReadLines(report).size(), 2u);
    // Plugging port-b in only after port-a's result fixes the order of the lines: lines[1] is
    // port-a and lines[2] is port-b.
    h.bus().Plug("port-b");
    ASSERT_TRUE(h.WaitResults(2));
    // One refused run decides the station's exit code, although port-a was updated.
    EXPECT_EQ(h.Finish(), cli::kExitRefused);

    const auto lines = ReadLines(report);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], nlohmann::json({{"earlier", true}}));
    const std::set<std::string> keys{
        "time",     "identity", "node",      "serial",       "version", "loader_version", "outcome",
        "reason",   "detail",   "exit_code", "records",      "bytes",   "attempts",       "retries",
        "duration", "file",     "sha256",    "tool_version", "host"};
    const std::uint32_t records = a.RecordsWritten();
    // Both ports get the same image, and port-b's refusals sit on its second record, so an image
    // of a single record would test nothing there.
    ASSERT_GT(records, 1u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const nlohmann::json& line = lines[i];
        SCOPED_TRACE(line.dump());
        std::set<std::string> got;
        for (const auto& [key, value] : line.items()) {
            got.insert(key);
        }
        // Comparing whole sets fails on a missing key and on an extra one, so a new report field
        // has to be added to the list above.
        EXPECT_EQ(got, keys);
        // regex_match needs the whole string to fit: UTC with exactly three digits of milliseconds
        // and a closing Z.
        EXPECT_TRUE(std::regex_match(line["time"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
        EXPECT_THAT(line["node"].get<std::string>(), HasSubstr("/dev/sim-hidraw"));
        EXPECT_EQ(line["serial"], "SN-" + line["identity"].get<std::string>());
        EXPECT_EQ(line["file"], "Verdanthos_fw.led");
        EXPECT_EQ(line["sha256"], h.facts().sha256);
        // SHA-256 is 32 bytes, so its full hex form has 64 digits; a shortened hash would fail
        // here.
        EXPECT_EQ(line["sha256"].get<std::string>().size(), 64u);
        EXPECT_EQ(line["tool_version"], "test");
        EXPECT_EQ(line["host"], "host");
        EXPECT_GT(line["duration"].get<double>(), 0.0);
        EXPECT_EQ(line["version"], "Verdanthos_V1.00");  // each met its firmware first
        EXPECT_EQ(line["loader_version"], "Verdanthos_BL1.00");
    }
    const nlohmann::json& ok = lines[1];
    EXPECT_EQ(ok["identity"], "port-a");
    EXPECT_EQ(ok["outcome"], "completed");
    EXPECT_EQ(ok["reason"], "completed");
    EXPECT_EQ(ok["exit_code"], 0);
    // The key is still present on success, holding JSON null and not an empty string.
    EXPECT_EQ(ok["detail"], nullptr);
    EXPECT_EQ(ok["records"], records);
    EXPECT_EQ(ok["bytes"], h.image().size());
    // Nothing was sent twice, so attempts and records agree and retries is 0.
    EXPECT_EQ(ok["attempts"], records);
    EXPECT_EQ(ok["retries"], 0);
    const nlohmann::json& refused = lines[2];
    EXPECT_EQ(refused["identity"], "port-b");
    EXPECT_EQ(refused["reason"], "record_refused");
    EXPECT_EQ(refused["exit_code"], cli::kExitRefused);
    EXPECT_EQ(refused["records"], 1);  // the first record went in, the second never did
    EXPECT_GT(refused["retries"].get<int>(), 0);
    // The first record once, the second once and then each time again.
    EXPECT_EQ(refused["attempts"].get<int>(), 2 + refused["retries"].get<int>());
    EXPECT_THAT(refused["detail"].get<std::string>(), HasSubstr("0x24"));
}

// Counts the runs asked of it and starts none. The null it returns matters only if a station gets
// as far as starting a run, which the test rejects through the count.
class NoRuns : public cli::ModuleRunner {
public:
    std::unique_ptr<cli::ModuleRun> Start(const cli::ModuleRunRequest&,
                                          cli::ModuleRunEvents) override {
        ++started;
        return nullptr;
    }
    int started = 0;
};

// What keeps a station from starting at all: nothing is sent, nothing is written.
TEST(StationApp, ABadFileOrABadReportStartsNothing) {
    test::TempDir dir;
    const std::string good =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImageOfSize(600, 60)));
    const std::string bad = dir.Write("Verdanthos_bad.led", "not an update\n");
    // The content is the same as the good file's, so the name alone is the cause of the refusal.
    const std::string misnamed =
        dir.Write("firmware.led", sim::ToUpdateText(sim::MakeImageOfSize(600, 60)));
    // Only the path is made here, not the file, so its existence at the end would mean that a
    // refused station had written to it.
    const auto report = (dir.path() / "units.jsonl").string();
    struct Case {
        const char* name;
        std::string file;
        std::string report;
        int code;
        const char* said;
    };
    // Each row spoils one thing. The first three pair an unusable update file with a usable report
    // path and expect kExitFileRefused; the others pair the good file with an unusable report path
    // and expect kExitUsage.
    std::vector<Case> cases = {
        {"a file that does not decode", bad, report, cli::kExitFileRefused, "does not start"},
        {"a misnamed file", misnamed, report, cli::kExitFileRefused, "does not start"},
        {"a missing file", (dir.path() / "Verdanthos_gone.led").string(), report,
         cli::kExitFileRefused, "does not start"},
        {"the report is the update file", good, good, cli::kExitUsage, "an input of this run"},
        {"the report is a directory", good, dir.path().string(), cli::kExitUsage,
         "not a regular file"},
    };
#ifndef _WIN32
    // To a file that is no input of the run: the link alone refuses it.
    const std::string precious = dir.Write("precious.txt", "kept\n");
    const auto link = dir.path() / "link.jsonl";
    std::filesystem::create_symlink(precious, link);
    cases.push_back({"the report is a link", good, link.string(), cli::kExitUsage,
                     "a symbolic link, which is not followed"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new module and bus for each case, so the counts checked below start from zero and
        // belong to this case alone.
        sim::SimulatedModule module;
        sim::SimulatedBus bus;
        // A matching module is on the bus, so a station that did start would have something to
        // query, and zero queries mean something.
        bus.AddModule("port-a", test::kStationVid, test::kStationPid, module);
        NoRuns runner;
        cli::StationAppRequest request;
        request.vendorId = test::kStationVid;
        request.productId = test::kStationPid;
        request.path = c.file;
        request.fileName = std::filesystem::path(c.file).filename().string();
        request.reportPath = c.report;
        // The update file is listed as an input of the run; in the case where the report has the
        // same path, the expected message names it as one.
        request.inputs = {c.file};
        std::ostringstream out;
        std::ostringstream err;
        cli::StopRequest drain;
        cli::StopRequest now;
        drain.Raise();  // were it to start, it would end at once
        EXPECT_EQ(cli::RunStation(runner, bus, request, out, err, drain, now), c.code);
        EXPECT_THAT(err.str(), HasSubstr(c.said));
        EXPECT_EQ(runner.started, 0);
        EXPECT_EQ(module.VersionQueries(), 0u);
        // The reason goes to the error stream alone, and not even the station's opening line is
        // printed.
        EXPECT_EQ(out.str(), "");
    }
    EXPECT_FALSE(std::filesystem::exists(report)) << "a station that did not start wrote";
#ifndef _WIN32
    // Reads the link's target, not the link: neither truncated nor appended to.
    std::ifstream kept(precious);
    std::string keptNow((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(keptNow, "kept\n");
#endif
    // The good file was itself named as the report in one case, so an appended line or a
    // truncation would change its size.
    EXPECT_EQ(std::filesystem::file_size(good),
              sim::ToUpdateText(sim::MakeImageOfSize(600, 60)).size());
}

}  // namespace
}  // namespace verdanthos
