// --record and --replay: a run recorded against the simulated module and replayed from its
// record gives the same transcript and exit code; a replay that leaves its record stops
// and names the frame; what is not a record is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "cli/cli_app.h"
#include "cli_run.h"
#include "sim/update_file_builder.h"
#include "support/bounded_run.h"
#include "support/non_regular_files.h"
#include "support/temp_dir.h"
#include "trace/bus_trace.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

using test::CliRun;

// Bounded: a replay that hangs fails the test instead.
CliRun RunTool(std::vector<std::string> args) {
    // The bound holds for each run by itself, so a test that loops over many argument lists may
    // take longer than 60 s in all.
    return test::RunToolBounded(std::move(args), 60s);
}

// Two runs seldom fall in the same second, so their logs can be compared only without the times.
// The line break after a time goes too: "done (12:34:56)\n" becomes "done|", and a text searched
// for in the result must not expect a "\n" there.
std::string Untimed(const std::string& log) {
    return std::regex_replace(log, std::regex(R"( \(\d\d:\d\d:\d\d\)\n)"), "|");
}

// Binary, so that contents compare byte for byte on every platform. A file that cannot be opened
// reads as an empty string, without an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// GoogleTest builds a new fixture for each test, so each has its own directory and update file,
// and no record of one test is met by another.
class RecordReplayTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        return dir_.Write(name, text);
    }
    // Only puts the name together and creates nothing: --record refuses a name that is there
    // already, so a record's path must not exist before the run.
    std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

    // Must stay declared before file_: members are initialised in the order of declaration, and
    // file_'s initialiser already writes into this directory.
    test::TempDir dir_;
    std::string file_ =
        dir_.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImage({130, 10, 70})));
};

// Each scenario is run twice, first against the simulated module with --record, then from the
// record alone. Failed runs are replayed as well as the good one, since a record must carry a
// refusal, a silence or a failed open just as faithfully.
TEST_F(RecordReplayTest, ReplayGivesTheRecordedRunAgain) {
    struct Case {
        const char* name;
        std::string scenario;
        int code;
    };
    const Case cases[] = {
        {"a CRC error, a lost reply and a restart",
         R"({"restart_delay_ms": 50, "record_answers": {"1": [32]}, "silent_data_frames": [4]})",
         cli::kExitOk},
        {"rejected until the tool gives up",
         R"({"start_in_loader": true, "record_answers": {"0": [32, 36, 37, 33, 34]}})",
         cli::kExitRefused},
        {"no answer at all", R"({"silent_version_query": true})", cli::kExitNoResponse},
        {"cannot be opened", R"({"open_error": "access_denied"})", cli::kExitCannotOpen},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter goes up here and is used again for the record, so scenario1.json belongs to
        // run1.jsonl and no case meets the record of the one before.
        const std::string scenario = Write("scenario" + std::to_string(++n) + ".json", c.scenario);
        const std::string record = Path("run" + std::to_string(n) + ".jsonl");
        const CliRun recorded =
            RunTool({"--simulate", "--scenario", scenario, "--record", record, file_});
        // Stops the test here: had the scenario not led to its outcome, comparing the replay with
        // it would prove nothing about that outcome.
        ASSERT_EQ(recorded.code, c.code) << recorded.out << recorded.err;

        const CliRun replayed = RunTool({"--simulate", "--replay", record, file_});
        EXPECT_EQ(replayed.code, c.code) << replayed.err;
        EXPECT_EQ(Untimed(replayed.out), Untimed(recorded.out));
        // A replay that keeps to its record says nothing about itself; the messages about leaving
        // or not finishing a record would show up here.
        EXPECT_THAT(replayed.err, ::testing::Not(HasSubstr("replay")));
    }
}

// Reads the record back through the parser that --replay depends on and counts its entries, so a
// report or a restart that was not recorded shows without a replay.
TEST_F(RecordReplayTest, TheRecordHoldsTheRestartAndEveryReport) {
    const std::string record = Path("run.jsonl");
    const CliRun run =
        RunTool({"--simulate", "--scenario", Write("s.json", R"({"restart_delay_ms": 20})"),
                 "--record", record, file_});
    ASSERT_EQ(run.code, 0) << run.err;
    std::string why;
    const auto trace = link::ParseTrace(ReadAll(record), why);
    ASSERT_TRUE(trace.has_value()) << why;
    std::vector<std::string> kinds;
    std::size_t outs = 0;
    std::size_t ins = 0;
    for (const auto& entry : *trace) {
        using Kind = link::TraceEntry::Kind;
        outs += entry.kind == Kind::Out;
        ins += entry.kind == Kind::In;
        // The path is kept with the kind, so the check below covers the order of the two events
        // and the new name the module comes back under.
        if (entry.kind == Kind::Arrival || entry.kind == Kind::Removal) {
            kinds.push_back((entry.kind == Kind::Arrival ? "arrival " : "removal ") + entry.path);
        }
    }
    // Two queries and "enter update" to the firmware, the same to the loader, 5 data frames.
    EXPECT_EQ(outs, 3u + 3u + 5u);
    // As many reports in as out, 11 of each. The same scenario and update file give the "frame 11"
    // that AReplayThatStopsShortOfItsRecordFails expects as the record's end.
    EXPECT_EQ(ins, outs);
    EXPECT_THAT(kinds,
                ::testing::ElementsAre("removal /dev/sim-hidraw0", "arrival /dev/sim-hidraw1"));
}

// The message is not compared with a fixed text. Its frame, byte and dumps are taken apart and
// checked against the record itself, so the test does not depend on where the two images first
// differ.
TEST_F(RecordReplayTest, ADifferentUpdateFileStopsTheReplayAtTheFirstDifferentFrame) {
    const std::string record = Path("run.jsonl");
    ASSERT_EQ(RunTool({"--simulate", "--scenario", Write("s.json", R"({"restart_delay_ms": 20})"),
                       "--record", record, file_})
                  .code,
              0);
    // Built like file_ but for the second argument, so that the run goes the same way until the
    // contents of the image are sent.
    const std::string other =
        Write("Verdanthos_other.led", sim::ToUpdateText(sim::MakeImage({130, 10, 70}, 2)));

    const CliRun run = RunTool({"--simulate", "--replay", record, other});
    EXPECT_EQ(run.code, cli::kExitDiverged) << run.out << run.err;
    EXPECT_THAT(Untimed(run.out), ::testing::Not(HasSubstr("updates successfully")));

    // JSON lines end with the code the process ends with.
    const CliRun json = RunTool({"--simulate", "--replay", record, "--json", other});
    EXPECT_EQ(json.code, cli::kExitDiverged) << json.err;
    ASSERT_FALSE(json.out.empty());
    // The output ends with a line break, which the search must step over to find the one before
    // the last line. For "a\nb\n", of size 4, it starts at index 2, finds the break at 1 and takes
    // "b\n". With a single line nothing is found, and npos + 1 is 0: the whole text.
    const std::string lastLine =
        json.out.substr(json.out.find_last_of('\n', json.out.size() - 2) + 1);
    const auto result = nlohmann::json::parse(lastLine);  // throws: the test fails
    EXPECT_EQ(result.at("event"), "result") << lastLine;
    EXPECT_EQ(result.at("outcome"), "diverged") << lastLine;
    EXPECT_EQ(result.at("exit_code"), cli::kExitDiverged) << lastLine;

    // The matches point into run.err and do not copy it, so run must stay alive and unchanged for
    // as long as m is read.
    std::smatch m;
    // The groups, in order: frame, byte, the value sent, the value recorded, then the whole report
    // as sent and as recorded.
    const std::regex said(
        R"(left its recording at frame (\d+): byte (\d+) is 0x([0-9A-F]{2}), the recording has 0x([0-9A-F]{2})\n  sent:     ([0-9A-F ]+)\n  recorded: ([0-9A-F ]+)\n)");
    ASSERT_TRUE(std::regex_search(run.err, m, said)) << run.err;
    const auto frame = std::stoul(m[1]);
    const auto byte = std::stoul(m[2]);
    // The frame named is the first data frame: the commands before it were the same.
    std::string why;
    const auto trace = link::ParseTrace(ReadAll(record), why);
    ASSERT_TRUE(trace.has_value()) << why;
    std::optional<Report> recorded;
    // 0 stands for none found yet, which works because frames are counted from 1: the 11 reports
    // sent end at frame 11.
    std::uint32_t firstData = 0;
    for (const auto& entry : *trace) {
        if (entry.kind == link::TraceEntry::Kind::Out && entry.frame == frame) {
            recorded = entry.report;
        }
        if (entry.kind == link::TraceEntry::Kind::Out && firstData == 0 &&
            entry.report[1] == kFrameData) {
            firstData = entry.frame;
        }
    }
    ASSERT_TRUE(recorded.has_value());
    // Three commands to the firmware and three to the loader come before the data, which makes
    // this frame 7.
    EXPECT_EQ(frame, firstData);
    std::string spaced;
    // Rebuilds the dump in the message's own form. Only the first byte has no space before it, so
    // byte n starts at character 3 * n, which the checks below rely on. The buffer of 4 holds a
    // space, two digits and the closing NUL.
    for (std::size_t i = 0; i < kReportSize; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", (*recorded)[i]);
        spaced += hex;
    }
    EXPECT_EQ(m[6].str(), spaced);
    // The byte named must be the first that differs, so all before it are equal. For byte 5 that
    // is the first 15 characters, bytes 0 to 4 with their spaces.
    EXPECT_EQ(m[5].str().substr(0, byte * 3), spaced.substr(0, byte * 3));
    EXPECT_NE(m[3].str(), m[4].str());
    EXPECT_EQ(m[4].str(), spaced.substr(byte * 3, 2));
}

TEST_F(RecordReplayTest, AReplayThatStopsShortOfItsRecordFails) {
    const std::string record = Path("run.jsonl");
    ASSERT_EQ(RunTool({"--simulate", "--scenario", Write("s.json", R"({"restart_delay_ms": 20})"),
                       "--record", record, file_})
                  .code,
              0);
    // Other identifiers: nothing is found, so nothing is written.
    const CliRun run = RunTool({"--simulate", "--replay", record, "--pid", "1234", file_});
    // Not the code for a missing module, although none was found: that the record was left
    // unfinished counts for more.
    EXPECT_EQ(run.code, cli::kExitDiverged) << run.out << run.err;
    EXPECT_THAT(run.err,
                HasSubstr("the replay ended after frame 0, but the recording goes on to frame 11"));
}

TEST_F(RecordReplayTest, WhatIsNotARecordIsRefusedNamingTheLine) {
    const std::string start = R"({"t":0,"event":"start","format":1,"interfaces":[]})"
                              "\n";
    // A report of the right length, 65 bytes of two digits each. In the case that uses it the
    // report is thus in order, and only the device that was never opened can be the reason for the
    // refusal.
    const std::string hex(130, '0');
    struct Case {
        const char* name;
        std::string text;
        std::string said;
    };
    const Case cases[] = {
        {"empty", "", "empty: no start line"},
        {"not JSON", start + "{\"t\":1,\n",
         "line 2: this is not JSON (a quote, comma, colon or brace missing or one too many, or "
         "the line cut short)\n"},
        {"short report",
         start +
             R"({"t":1,"event":"open","path":"p","device":1})"
             "\n" +
             R"({"t":2,"event":"out","device":1,"frame":1,"report":"00F0"})",
         "line 3: \"report\" is not 130 hex digits (65 bytes)"},
        {"device never opened",
         start + R"({"t":2,"event":"in","device":1,"report":")" + hex + "\"}",
         "line 2: device 1 was never opened"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record = Write("bad" + std::to_string(++n) + ".jsonl", c.text);
        const CliRun run = RunTool({"--simulate", "--replay", record, file_});
        EXPECT_EQ(run.code, cli::kExitUsage);
        // Nothing on standard output: the trace is refused as a whole before the run begins, not
        // when the replay reaches the bad line.
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, HasSubstr("replay " + record + ": " + c.said));
    }
}

TEST_F(RecordReplayTest, OptionsThatDoNotGoTogetherAreRefused) {
    const std::string record = Path("run.jsonl");
    // A real record, so that the refusals below come from the options and not from a missing or
    // broken trace.
    ASSERT_EQ(RunTool({"--simulate", "--record", record, "--list"}).code, 0);
    const std::vector<std::string> argLists[] = {
        {"--replay", record, file_},
        {"--simulate", "--replay", record, "--scenario", Write("s.json", "{}"), file_},
        {"--simulate", "--replay", record, "--modules", "2", file_},
        {"--simulate", "--replay", record, "--all", file_},
        {"--check", file_, "--replay", record},
    };
    for (const auto& args : argLists) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const CliRun run = RunTool(args);
        EXPECT_EQ(run.code, cli::kExitUsage) << run.out << run.err;
        EXPECT_THAT(run.err, HasSubstr("--replay"));
    }
}

TEST_F(RecordReplayTest, TheRecordOverwritesAFileButNothingElse) {
    // Far longer than the record of a --list run, so that writing over its start without cutting
    // it off would leave a tail of x behind.
    const std::string old = Write("old.jsonl", std::string(100000, 'x'));
    // Only when asked: a file of that name may be someone's.
    const CliRun kept = RunTool({"--simulate", "--record", old, "--list"});
    EXPECT_EQ(kept.code, cli::kExitUsage);
    EXPECT_EQ(kept.out, "");
    EXPECT_THAT(kept.err, HasSubstr("the record " + old +
                                    " is there already: name a new file, or add "
                                    "--record-overwrite to replace it"));
    EXPECT_EQ(ReadAll(old), std::string(100000, 'x'));
    const CliRun run = RunTool({"--simulate", "--record", old, "--record-overwrite", "--list"});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string text = ReadAll(old);
    // A search backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with a record's first characters.
    EXPECT_EQ(text.rfind(R"({"t":)", 0), 0u) << text.substr(0, 80);
    // Relies on the record of a --list run having no x of its own; a change that brings one into
    // the record's text fails here as well.
    EXPECT_EQ(text.find('x'), std::string::npos);
    // A new name needs no leave.
    const std::string fresh = Path("new.jsonl");
    EXPECT_EQ(RunTool({"--simulate", "--record", fresh, "--list"}).code, 0);
    EXPECT_EQ(ReadAll(fresh).rfind(R"({"t":)", 0), 0u);
#ifdef _WIN32
    // The reserved names are devices: the console, the null device.
    for (const char* target : {"NUL", "CON"}) {
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(std::string(target) + (overwrite ? " --record-overwrite" : ""));
            std::vector<std::string> args{"--simulate", "--record", target, file_};
            if (overwrite) {
                // Position 3 is just after the record's name and before the update file, so the
                // option does not come between --record and its value.
                args.insert(args.begin() + 3, "--record-overwrite");
            }
            const CliRun refused = RunTool(args);
            EXPECT_EQ(refused.code, cli::kExitUsage);
            EXPECT_EQ(refused.out, "");
            EXPECT_THAT(refused.err, HasSubstr("cannot write the record " + std::string(target) +
                                               ": not a regular file"));
        }
    }
#endif

#ifndef _WIN32  // FIFOs and /dev are POSIX's
    const auto at = [&](const char* name) { return dir_.path() / name; };
    // Opening a FIFO for writing waits for a reader. A run that opened its target before looking
    // at what kind it is would hang here until RunTool's bound ends it.
    ASSERT_TRUE(test::MakeFifo(at("fifo")));
    std::filesystem::create_directory(at("dir"));
    const std::filesystem::path targets[] = {at("fifo"), at("dir"), "/dev/null"};
    for (const auto& target : targets) {
        // The leave to overwrite is for regular files alone, so the refusal must be the same with
        // it and without it.
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(target.string() + (overwrite ? " --record-overwrite" : ""));
            std::vector<std::string> args{"--simulate", "--record", target.string(), file_};
            if (overwrite) {
                args.insert(args.begin() + 3, "--record-overwrite");
            }
            const CliRun refused = RunTool(args);
            EXPECT_EQ(refused.code, cli::kExitUsage);
            EXPECT_EQ(refused.out, "");
            EXPECT_THAT(refused.err, HasSubstr("cannot write the record " + target.string() +
                                               ": not a regular file"));
        }
    }

    // A link planted where the record goes (a shared, sticky directory) is never followed:
    // its target, someone else's file or one not there yet, stays as it was; /dev/stdout,
    // which the log shares, is one too.
    const std::string victim = Write("victim", "private");
    // The owner, who runs the test, may still write to the file, so a victim left unchanged is
    // owed to the refusal and not to missing permissions.
    std::filesystem::permissions(
        victim, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink(victim, at("planted.jsonl"));
    std::filesystem::create_symlink(at("not-yet"), at("dangling.jsonl"));
    const std::filesystem::path links[] = {at("planted.jsonl"), at("dangling.jsonl"),
                                           "/dev/stdout"};
    for (const auto& link : links) {
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(link.string() + (overwrite ? " --record-overwrite" : ""));
            std::vector<std::string> args{"--simulate", "--record", link.string(), file_};
            if (overwrite) {
                args.insert(args.begin() + 3, "--record-overwrite");
            }
            const CliRun refused = RunTool(args);
            EXPECT_EQ(refused.code, cli::kExitUsage);
            EXPECT_EQ(refused.out, "");
            EXPECT_THAT(refused.err,
                        HasSubstr("cannot write the record " + link.string() +
                                  ": a symbolic link, not followed; name the file itself"));
        }
    }
    // An unreadable or missing file would read as empty, so this also shows that the victim is
    // still there.
    EXPECT_EQ(ReadAll(victim), "private");
    // Asks for the target and not for the link: opening the dangling link for writing would have
    // created this file.
    EXPECT_FALSE(std::filesystem::exists(at("not-yet")));
#endif
}

// --record-overwrite means nothing without a record to write.
TEST_F(RecordReplayTest, OverwriteNeedsARecord) {
    const CliRun run = RunTool({"--simulate", "--record-overwrite", file_});
    EXPECT_EQ(run.code, cli::kExitUsage);
    EXPECT_THAT(run.err, HasSubstr("--record"));
}

// The record is never written over one of the run's own inputs (operands given the wrong
// way round), under its own name or another that leads to it.
TEST_F(RecordReplayTest, TheRecordNeverWritesOverTheRunsInputs) {
    const std::string firmware = ReadAll(file_);
    const std::string scenario = Write("s.json", R"({"restart_delay_ms": 20})");
    const std::string trace = dir_.path().string() + "/run.jsonl";
    ASSERT_EQ(RunTool({"--simulate", "--record", trace, file_}).code, 0);
    const std::string recorded = ReadAll(trace);
    // The same file as file_ under another spelling, which a comparison of the two paths as text
    // would take for a different one.
    const std::string viaDot = dir_.path().string() + "/./Verdanthos_fw.led";
    const std::vector<std::string> argLists[] = {
        {"--simulate", "--record", file_, file_},
        {"--simulate", "--record", viaDot, file_},
        {"--simulate", "--scenario", scenario, "--record", scenario, file_},
        {"--simulate", "--replay", trace, "--record", trace, file_},
    };
    for (const auto& args : argLists) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const CliRun run = RunTool(args);
        EXPECT_EQ(run.code, cli::kExitUsage) << run.err;
        EXPECT_EQ(run.out, "");
        // These files all exist, and no leave to overwrite is given. The message must still be the
        // one about inputs and not "is there already", which would point the user to
        // --record-overwrite.
        EXPECT_THAT(run.err, HasSubstr("it would be overwritten"));
    }
    EXPECT_EQ(ReadAll(file_), firmware);
    EXPECT_EQ(ReadAll(scenario), R"({"restart_delay_ms": 20})");
    EXPECT_EQ(ReadAll(trace), recorded);
}

// A trace's texts are shown escaped: a line break in a path cannot print a line of its own,
// an escape sequence in an identity cannot drive the terminal.
TEST_F(RecordReplayTest, TextsFromATraceAreShownEscaped) {
    const std::string trace = Write(
        "evil.jsonl",
        R"({"t":1,"event":"start","format":1,"interfaces":[{"path":"/dev/x\nThe Target updates successfully!","identity":"id\u001b[2J","vid":"F0E1","pid":"5A01"}]})"
        "\n");
    // The texts can come out by two ways, the list of modules and the messages of an update run.
    // The exit code is not checked, since only what is shown matters here.
    for (const auto& args : {std::vector<std::string>{"--simulate", "--replay", trace, "--list"},
                             std::vector<std::string>{"--simulate", "--replay", trace, file_}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const CliRun run = RunTool(args);
        const std::string shown = run.out + run.err;
        EXPECT_THAT(shown, HasSubstr("/dev/x\\nThe Target"));
        // The check above wants the break written out as a backslash and an n; this one wants no
        // real break in front of the fake line.
        EXPECT_THAT(shown, Not(HasSubstr("\nThe Target")));
        EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    }
}

// Operands given the other way round: the "update file" is no update, and the firmware named
// as the record stays as it was.
TEST_F(RecordReplayTest, NoRecordIsWrittenForAFileThatIsNoUpdate) {
    const std::string firmware = ReadAll(file_);
    const std::string notUpdate = Write("run.jsonl", "{}\n");
    const CliRun run = RunTool({"--simulate", "--record", file_, notUpdate});
    // A record that exists already would end the run with kExitUsage. This code shows that the
    // update file is judged first, so the user hears of the real mistake.
    EXPECT_EQ(run.code, cli::kExitFileRefused) << run.err;
    EXPECT_THAT(run.err, HasSubstr("is not written"));
    EXPECT_EQ(ReadAll(file_), firmware);
}

}  // namespace
}  // namespace verdanthos
