// The command line's words for people: --help and its width, "did you mean", why a file is
// refused, the bar on terminals of any width, one write per line, and the JSON of --list
// and --check.
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/file_problem.h"
#include "cli/help_text.h"
#include "cli/human_output.h"
#include "cli/terminal_progress.h"
#include "cli_run.h"
#include "platform/platform.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "update/update_events.h"

namespace verdanthos {
namespace {

using test::RunTool;
using ::testing::HasSubstr;
using ::testing::Not;

// Splits on line breaks as std::getline does: a closing newline adds no empty last entry, while
// blank lines in the middle are kept. "a\n\nb\n" gives three entries, so the line count in the
// --list test can be exact.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// HelpText is called directly, without the tool, because the width is an argument there and can be
// varied. Size is counted in bytes, so a character outside ASCII in the help would count as more
// than one column.
TEST(HelpTest, FitsTheWidthAndShowsNoLibraryAnnotations) {
    for (const std::size_t width : {40u, 50u, 80u, 132u}) {
        SCOPED_TRACE(width);
        const std::string help = cli::HelpText(width, "F0E1", "5A01");
        for (const std::string& line : Lines(help)) {
            EXPECT_LE(line.size(), width) << line;
        }
        // The match is case-sensitive and covers the whole help text, so an ordinary sentence that
        // used one of these words, such as "required", would fail here too.
        for (const char* annotation : {"Excludes", "Needs", "REQUIRED", "UINT", "TEXT", "FLOAT",
                                       "[1 - 8]", "required", "Positionals"}) {
            EXPECT_THAT(help, Not(HasSubstr(annotation)));
        }
    }
}

// Each option once, in its group; each exit code once; examples.
TEST(HelpTest, ListsEveryOptionAndEachExitCodeOnce) {
    const test::CliRun run = RunTool({"--help"});
    ASSERT_EQ(run.code, cli::kExitOk);
    const std::string& help = run.out;
    for (const char* group : {"\nUpdate:\n", "\nDevices:\n", "\nSimulation:\n", "\nOutput:\n",
                              "\nExamples:\n", "\nExit status:\n"}) {
        EXPECT_THAT(help, HasSubstr(group));
    }
    for (const char* option :
         {"--check FILE", "--wait SECONDS", "--restart-timeout SECONDS", "--list", "--device NAME",
          "--all", "--vid HEX", "--pid HEX", "--simulate", "--scenario FILE", "--modules N",
          "--record FILE", "--replay FILE", "--json", "-v, --verbose", "-q, --quiet", "-h, --help",
          "--version"}) {
        const std::string row = "\n  " + std::string(option);
        EXPECT_TRUE(help.find(row + " ") != std::string::npos ||
                    help.find(row + "\n") != std::string::npos)
            << option;
    }
    const std::string status = help.substr(help.find("\nExit status:\n"));
    const std::vector<int> codes = {
        cli::kExitOk,         cli::kExitUsage,   cli::kExitFileRefused, cli::kExitNoDevice,
        cli::kExitNoResponse, cli::kExitRefused, cli::kExitNoRestart,   cli::kExitCannotOpen,
        cli::kExitDiverged,   cli::kExitBusy,    cli::kExitClaimFailed, cli::kExitInterrupted};
    for (const int code : codes) {
        std::string row = "\n  " + std::to_string(code) + " ";
        EXPECT_THAT(status, HasSubstr(row)) << code;
        EXPECT_EQ(help.find(row), help.rfind(row)) << code << " is explained twice";
    }
}

TEST(HelpTest, AMistypedOptionGetsAGuess) {
    // The short names are here on purpose: "--x" is only two edits away from "-v" and "-q", yet
    // must get no guess.
    const std::vector<std::string> names{"--list", "--simulate", "--scenario", "--verbose",
                                         "--wait", "--device",   "-v",         "-q"};
    struct Case {
        const char* typed;
        const char* guess;
    };
    // Covers two neighbouring letters swapped (--lsit), a letter missing (--verbos) and one too
    // many (--scenarios). An empty guess means that no name is near enough to offer.
    const Case cases[] = {
        {"--lsit", "--list"},
        {"--simualte", "--simulate"},
        {"--verbos", "--verbose"},
        {"--devcie", "--device"},
        {"--scenarios", "--scenario"},
        {"--frobnicate", ""},
        {"--x", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::NearestName(c.typed, names), c.guess) << c.typed;
    }
    // The same guess through the whole tool. Standard error is compared in full, so a further
    // complaint, for instance about the file operand, would fail the test.
    const test::CliRun run = RunTool({"--simualte", "Verdanthos_v2.led"});
    EXPECT_EQ(run.code, cli::kExitUsage);
    EXPECT_EQ(run.err,
              "unknown option --simualte; did you mean --simulate?\n"
              "see verdanthos-update-cli --help for the options and examples\n");
}

TEST(HelpTest, AMissingValueIsSaidPlainly) {
    const test::CliRun run = RunTool({"--simulate", "--wait"});
    EXPECT_EQ(run.code, cli::kExitUsage);
    EXPECT_THAT(run.err, HasSubstr("--wait needs a value\n"));
}

TEST(HelpTest, WrapKeepsWordsAndIndents) {
    // "one two three" would take 13 characters, so the line breaks before "three". The next line
    // with its indent of 2 is exactly 12 long, which shows that the width itself may be used up.
    EXPECT_EQ(cli::Wrap("one two three four", 12, 2, 0), "one two\n  three four");
    // A word of 16 characters does not fit in 8 and is left whole, not cut. The first line gets no
    // indent in the result even though both last arguments are 4; only the line after the break is
    // indented.
    EXPECT_EQ(cli::Wrap("a-very-long-word x", 8, 4, 4), "a-very-long-word\n    x");
    EXPECT_EQ(cli::Wrap("", 10, 0, 0), "");
}

// Why a file is refused, down to the record, its offset and the line of bad text.
TEST(FileProblemTest, NamesTheRecordOffsetOrLine) {
    test::TempDir dir;
    const auto good = sim::ToUpdateText(sim::MakeImage({6, 6}));
    struct Case {
        const char* name;
        std::string text;
        std::string problem;  // after "PATH: "; empty: none
    };
    const Case cases[] = {
        {"Verdanthos_good.led", good, ""},
        {"Verdanthos_sum.led", "00 05 11 22 33 9B FF",
         "record 1 at offset 0x0000: its checksum does not hold (the sum is 0x0001, not 0); get "
         "the file again"},
        {"Verdanthos_short.led", "00 09 11 22 33 9B FF",
         "record 1 at offset 0x0000: it runs past the end of the file (11 bytes, only 7 left); "
         "get the file again"},
        {"Verdanthos_length.led", "00 01 11",
         "record 1 at offset 0x0000: its length field says 1, below the 2 bytes of its "
         "checksum; get the file again"},
        {"Verdanthos_stray.led", good + " 07",
         "record 3 at offset 0x000C: a single byte where a length field should start; get the "
         "file again"},
        {"Verdanthos_text.led", "00 04\n11 22\nzz 33\n",
         "bad text at line 3, column 1 (only hexadecimal byte values separated by spaces belong "
         "there); get the file again"},
        {"Verdanthos_comment.led", good + "\r\n  # end\r\n",
         "bad text at line " + std::to_string(std::count(good.begin(), good.end(), '\n') + 2) +
             ", column 3 (only hexadecimal byte values separated by spaces belong there); get "
             "the file again"},
        {"Verdanthos_stray_bom.led",
         "00 04\n\xEF\xBB\xBF"
         "11 22",
         "bad text at line 2, column 1 (only hexadecimal byte values separated by spaces belong "
         "there); get the file again"},
        {"Verdanthos_dos.led", good + "\x1A", ""},
        {"Verdanthos_padded.led", good + std::string(600, '\0'), ""},
        {"Verdanthos_empty.led", "  \n\n", "it holds no byte values at all; get the file again"},
        {"firmware.led", good,
         "the name must begin with Verdanthos (such as Verdanthos_v2.led); use the file as it "
         "was published"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(c.name, c.text);
        EXPECT_EQ(cli::DescribeFileProblem(path), c.problem.empty() ? "" : path + ": " + c.problem);
        // The tool's --check agrees with the explanation on whether the file is sound.
        EXPECT_EQ(RunTool({"--check", path}).code,
                  c.problem.empty() ? cli::kExitOk : cli::kExitFileRefused);
    }
    EXPECT_EQ(cli::DescribeFileProblem((dir.path() / "Verdanthos_none.led").string()),
              (dir.path() / "Verdanthos_none.led").string() + ": no such file");
}

// The bar never reaches a terminal's last column, whatever its width: a line that wraps
// stays behind on the screen.
TEST(TerminalProgressTest, TheBarFitsEveryWidth) {
    for (const int columns : {0, 8, 12, 20, 30, 49, 50, 80, 200}) {
        for (const int pos : {0, 37, 100}) {
            SCOPED_TRACE(std::to_string(columns) + " columns at " + std::to_string(pos));
            const std::string line = cli::TerminalProgress::Render(pos, "37%", columns);
            EXPECT_LT(static_cast<int>(line.size()), columns > 0 ? columns : 80) << line;
            EXPECT_FALSE(line.empty());
        }
    }
    EXPECT_EQ(cli::TerminalProgress::Render(50, "50%", 80).size(), 46u);  // 40 wide at most
    EXPECT_EQ(cli::TerminalProgress::Render(50, "50%", 30), "[###########            ] 50%");
    // The narrowest bar, as README gives it: 17 columns, 18 for "100%"; below, the label.
    EXPECT_EQ(cli::TerminalProgress::Render(50, "50%", 17), "[#####     ] 50%");
    EXPECT_EQ(cli::TerminalProgress::Render(50, "50%", 16), "50%");
    EXPECT_EQ(cli::TerminalProgress::Render(100, "100%", 18), "[##########] 100%");
    EXPECT_EQ(cli::TerminalProgress::Render(100, "100%", 17), "100%");
}

// A window made narrower while the bar is drawn, on a terminal without clear-line: the next
// drawing fits the new width and blanks no more than one row of it.
TEST(TerminalProgressTest, FollowsAResize) {
    std::ostringstream err;
    int columns = 80;
    cli::TerminalProgress bar(
        err, true, [&] { return columns; }, /*clearLine=*/false);
    bar.SetLabel("10%");
    bar.Show(true);
    bar.SetPos(10);
    columns = 30;
    bar.SetPos(11);  // the same filled width: only the resize redraws
    columns = 25;
    bar.Around([&] { err << "a log line\n"; });
    const std::string text = err.str();
    ASSERT_THAT(text, HasSubstr("a log line\n"));
    // Everything after the log line was drawn at 25 columns.
    const std::string after = text.substr(text.find("a log line\n") + 11);
    std::size_t start = 0;
    for (std::size_t cr = after.find('\r'); cr != std::string::npos;
         start = cr + 1, cr = after.find('\r', start)) {
        EXPECT_LT(cr - start, 25u) << after;
    }
    EXPECT_LT(after.size() - start, 25u) << after;
    // The drawing at 30 columns came before the log line.
    const std::string before = text.substr(0, text.find("a log line\n"));
    EXPECT_THAT(before, HasSubstr(cli::TerminalProgress::Render(11, "10%", 30)));
}

// On a terminal that clears a row itself, the bar is erased and drawn over with its
// clear-line, never with spaces: spaces for the old length leave a wrapped row of a wider
// bar behind, or blank the row of a later line.
TEST(TerminalProgressTest, ErasesWithTheTerminalsClearLine) {
    std::ostringstream err;
    int columns = 80;
    cli::TerminalProgress bar(
        err, true, [&] { return columns; }, /*clearLine=*/true);
    bar.SetLabel("50%");
    bar.Show(true);
    bar.SetPos(50);
    columns = 30;
    bar.Around([&] { err << "a log line\n"; });
    bar.Show(false);
    const std::string text = err.str();
    const std::string clear = "\r\x1b[2K";
    EXPECT_EQ(text, clear + cli::TerminalProgress::Render(0, "50%", 80) + clear +
                        cli::TerminalProgress::Render(50, "50%", 80) + clear + "a log line\n" +
                        clear + cli::TerminalProgress::Render(50, "50%", 30) + clear);
    EXPECT_THAT(text, Not(HasSubstr("  \r")));
}

// A resize redraws the bar at once at the new width, without waiting for progress; a bar
// that is not shown stays off the screen.
TEST(TerminalProgressTest, RedrawsWhenTheTerminalIsResized) {
    for (const bool clearLine : {true, false}) {
        SCOPED_TRACE(clearLine ? "clear-line" : "spaces");
        std::ostringstream err;
        int columns = 80;
        cli::TerminalProgress bar(
            err, true, [&] { return columns; }, clearLine);
        bar.Resized();
        EXPECT_EQ(err.str(), "");
        bar.SetLabel("20%");
        bar.Show(true);
        bar.SetPos(20);
        const std::size_t before = err.str().size();
        columns = 30;
        bar.Resized();
        const std::string redrawn = err.str().substr(before);
        EXPECT_THAT(redrawn, testing::EndsWith(cli::TerminalProgress::Render(20, "20%", 30)));
        bar.Show(false);
        const std::size_t hidden = err.str().size();
        columns = 50;
        bar.Resized();
        EXPECT_EQ(err.str().size(), hidden);
    }
}

// A stream that keeps each write it is given apart, as a pipe's reader sees them.
class WriteLog : public std::streambuf {
public:
    std::vector<std::string> writes;

protected:
    // Text inserted into a stream arrives here in one call, so one entry in writes stands for one
    // insertion. Text built from several insertions would show up as several entries.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        writes.emplace_back(s, static_cast<std::size_t>(n));
        return n;
    }
    // The class sets up no buffer, so a character put on its own comes here at once and is kept as
    // a write of length 1. A line break sent separately is thereby caught.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            writes.emplace_back(1, static_cast<char>(c));
        }
        return c;
    }
};

// The resize watch calls from a thread of its own: the bar is drawn again at once, between
// whole lines, once for each call.
TEST(HumanOutputTest, AResizeFromAnotherThreadRedrawsTheBar) {
    WriteLog errLog;
    std::ostream err(&errLog);
    std::ostringstream out;
    cli::HumanOutput human(out, err, cli::ProgressStyle::Bar, cli::Verbosity::Normal);
    human.Progress({session::ProgressEvent::Kind::Label, 0, "30%", false});
    human.Progress({session::ProgressEvent::Kind::Show, 0, {}, true});
    human.Progress({session::ProgressEvent::Kind::Pos, 30, {}, false});
    const std::size_t before = errLog.writes.size();
    std::thread resize([&human] {
        for (int i = 0; i < 3; ++i) {
            human.Resized();
        }
    });
    for (int i = 0; i < 3; ++i) {
        human.Note("a line of its own");
    }
    resize.join();
    int bars = 0;
    for (std::size_t i = before; i < errLog.writes.size(); ++i) {
        const std::string& write = errLog.writes[i];
        if (write.find("30%") != std::string::npos) {
            ++bars;
            EXPECT_EQ(write.find('\n'), std::string::npos) << write;
        }
    }
    EXPECT_EQ(bars, 3 + 3);  // once after each line, once for each resize
}

// Lines style reports whole tens: position 55 is printed as 50%, and showing the bar prints the 0%
// line. A note goes to the same stream as the progress lines.
TEST(HumanOutputTest, EachProgressLineIsOneWrite) {
    WriteLog outLog;
    WriteLog errLog;
    std::ostream out(&outLog);
    std::ostream err(&errLog);
    {
        // The block ends before the checks, so whatever the destructor might write is counted too.
        cli::HumanOutput human(out, err, cli::ProgressStyle::Lines, cli::Verbosity::Normal);
        session::ProgressEvent show{session::ProgressEvent::Kind::Show, 0, {}, true};
        human.Progress(show);
        for (const int pos : {10, 20, 55}) {
            human.Progress({session::ProgressEvent::Kind::Pos, pos, {}, false});
        }
        human.Note("interrupted at 55 %");
        // An interrupted run adds no line of its own here; the note before it is the last write
        // expected.
        human.Finish({"interrupted", cli::kExitInterrupted, {}, {}, {}});
    }
    EXPECT_EQ(errLog.writes, (std::vector<std::string>{"Downloading 0%\n", "Downloading 10%\n",
                                                       "Downloading 20%\n", "Downloading 50%\n",
                                                       "interrupted at 55 %\n"}));
    EXPECT_TRUE(outLog.writes.empty());
}

// The version text is the answer's printable run after the echoed command bytes; the
// module may put anything after it.
TEST(VersionTextTest, TakesThePrintableRunAfterTheEcho) {
    const auto answer = [](std::initializer_list<std::uint8_t> bytes) {
        Report report{};
        report[1] = kFrameCommand;
        std::copy(bytes.begin(), bytes.end(), report.begin() + kEchoOffset);
        return report;
    };
    struct Case {
        const char* name;
        Report report;
        std::uint32_t count;
        std::string text;
    };
    const Case cases[] = {
        {"echo, text, zeros", answer({0x5A, 0xA5, 'V', '1', '.', '2'}), 65, "V1.2"},
        {"no echo", answer({'B', 'L', '3'}), 65, "BL3"},
        {"stops at a control byte", answer({0x5A, 0xA5, 'V', '2', 0x07, 'x'}), 65, "V2"},
        {"only what arrived", answer({0x5A, 0xA5, 'V', '1', '0'}), 6, "V1"},
        {"nothing printable", answer({0x5A, 0xA5, 0x00}), 65, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VersionText(c.report, c.count), c.text) << c.name;
    }
}

class JsonShapesTest : public ::testing::Test {
protected:
    // Must stay the first member: the initializers below write files into it, and members are
    // built in the order of their declaration.
    test::TempDir dir_;
    std::string fine_ = dir_.Write("fine.json", R"({"restart_delay_ms": 20})");
    // The error number differs between systems, so it is taken from the platform layer and written
    // into the JSON as a plain number.
    std::string denied_ = dir_.Write(
        "denied.json", R"({"open_error": )" + std::to_string(platform::AccessDeniedError()) + "}");
};

TEST_F(JsonShapesTest, ListGivesOneObjectPerModule) {
    // Scenarios go to the modules in the order given: the first module opens, the second refuses.
    const test::CliRun run = RunTool({"--simulate", "--modules", "2", "--scenario", fine_,
                                      "--scenario", denied_, "--list", "--json"});
    // A module that cannot be opened is part of the listing, not a failure of it.
    ASSERT_EQ(run.code, cli::kExitOk) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // Both sides are parsed before they are compared, so key order and spacing are free, but a
    // missing or additional key fails.
    EXPECT_EQ(nlohmann::json::parse(lines[0]),
              nlohmann::json::parse(R"({"identity": "sim-usb-1", "node": "/dev/sim-hidraw0",
                  "serial": "SIM0001", "id": "F0E1:5A01", "opens": true,
                  "version": "Verdanthos_V1.00"})"));
    // The version key stays, as null, when the module cannot be asked; "reason" appears only in
    // this case.
    EXPECT_EQ(nlohmann::json::parse(lines[1]),
              nlohmann::json::parse(R"({"identity": "sim-usb-2", "node": "/dev/sim-hidraw1",
                  "serial": "SIM0002", "id": "F0E1:5A01", "opens": false, "version": null,
                  "reason": "permission denied: the simulated port refuses access"})"));
}

TEST_F(JsonShapesTest, CheckGivesTheVerdictAndTheReason) {
    const std::string good =
        dir_.Write("Verdanthos_good.led", sim::ToUpdateText(sim::MakeImage({130, 10})));
    const std::string bad = dir_.Write("Verdanthos_bad.led", "00 05 11 22 33 9B FF");
    test::CliRun run = RunTool({"--check", good, "--json"});
    EXPECT_EQ(run.code, cli::kExitOk);
    // 130 + 10 bytes make the 140, so the byte count includes the length fields and checksums.
    EXPECT_EQ(nlohmann::json::parse(run.out),
              (nlohmann::json{{"file", good}, {"ok", true}, {"bytes", 140}, {"records", 2}}));
    run = RunTool({"--check", bad, "--json"});
    EXPECT_EQ(run.code, cli::kExitFileRefused);
    EXPECT_EQ(nlohmann::json::parse(run.out),
              (nlohmann::json{{"file", bad},
                              {"ok", false},
                              {"message", "Error: The download file is error!"},
                              {"reason", cli::DescribeFileProblem(bad)}}));
    // The comparison above would also hold if both sides had the same wrong reason; this pins down
    // what it says.
    EXPECT_THAT(run.out, HasSubstr("record 1 at offset 0x0000"));
}

// Nothing the tool says of its own goes to standard output: a redirected log leaves the
// terminal with what went wrong and what to do.
TEST_F(JsonShapesTest, WithTheLogRedirectedTheCauseStillShows) {
    const std::string absent = dir_.Write("absent.json", R"({"present": false})");
    const std::string file =
        dir_.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImage({130, 10})));
    const test::CliRun run = RunTool({"--simulate", "--scenario", absent, "--wait", "0.1", file});
    EXPECT_EQ(run.code, cli::kExitNoDevice);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("waiting up to 0.1 s for a module F0E1:5A01 to appear; plug "
                                   "it in, or press Ctrl-C to stop\n"));
    EXPECT_THAT(run.err, HasSubstr("no module F0E1:5A01 appeared within 0.1 s: plug it in"));
}

}  // namespace
}  // namespace verdanthos
