// What a station shows people: the board redrawn in place on a terminal, read back through
// a small model of the terminal's screen, and the serials a report gives --once-per-serial.
#include "cli/station/station_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/exit_codes.h"
#include "cli/station/station_report.h"
#include "support/temp_dir.h"

namespace verdanthos {
namespace {

using ::testing::ElementsAre;

// The rows a terminal shows after the text: it knows "\r", "\n", erase line ("\x1b[2K")
// and cursor up ("\x1b[NA"), the only controls the board uses; anything else fails.
std::vector<std::string> Screen(const std::string& text) {
    // Starts with one empty row, because the cursor stands on a row before anything is printed.
    std::vector<std::string> rows(1);
    std::size_t row = 0;
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Moves the cursor without erasing, so later characters overwrite the old ones and the
        // tail of a longer old line stays visible, as on a real terminal.
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            // A row is added only at the bottom. After a cursor up, a newline steps onto a row
            // that exists already and keeps its text.
            ++row;
            column = 0;
            if (row == rows.size()) {
                rows.emplace_back();
            }
        } else if (c == '\x1b') {
            // The final letter ends the sequence. For "\x1b[2K" at i, end is i + 3 and the number
            // between is "2". An escape with no A or K after it is stopped by the npos test before
            // text[i + 1] is read.
            const std::size_t end = text.find_first_of("AK", i);
            if (end == std::string::npos || text[i + 1] != '[') {
                ADD_FAILURE() << "an unknown control at " << i;
                return rows;
            }
            const std::string number = text.substr(i + 2, end - i - 2);
            if (text[end] == 'K') {
                EXPECT_EQ(number, "2");
                // Erasing leaves the column where it was; text written next without a "\r" would
                // start there, padded with spaces below.
                rows[row].clear();
            } else {
                const std::size_t up = std::stoul(number);
                EXPECT_LE(up, row) << "the cursor would leave the screen";
                // The row is unsigned, so the step is clamped to keep it from wrapping after the
                // failed expectation above.
                row -= std::min(up, row);
            }
            // The loop's own increment then moves past the final letter.
            i = end;
        } else {
            if (rows[row].size() <= column) {
                rows[row].resize(column + 1, ' ');
            }
            rows[row][column++] = c;
        }
    }
    // A closing newline leaves the cursor on an empty row, which is no line of the board.
    if (rows.back().empty()) {
        rows.pop_back();
    }
    // The width is not modelled: a text wider than the terminal stays one row here.
    return rows;
}

cli::ModuleRunRequest Request(const std::string& identity, const std::string& serial) {
    cli::ModuleRunRequest request;
    request.identity = identity;
    request.node = "/dev/hidraw-" + identity;
    request.serial = serial;
    return request;
}

// Follows three ports to different ends, then compares the final screen and not the bytes sent, so
// the order of the controls may change but leftovers of an earlier drawing would show.
TEST(StationText, OnATerminalEachPortHasOneLineRedrawnInPlaceUnderTheCounts) {
    std::ostringstream out;
    cli::StationText text(out, true, 60);
    text.Checked("Verdanthos_fw.led",
                 "6656c2c9582d9c7f208532315a21cdbccf4124eee2e3e59a4e4cab06a8c12fa0");
    text.RunStarted(Request("1-2.1:1.0", "VD1"));
    text.RunStarted(Request("1-2.2:1.0", "VD2"));
    text.Progress("1-2.1:1.0", 37);
    text.Progress("1-2.2:1.0", 80);
    cli::ModuleRunResult done;
    done.identity = "1-2.2:1.0";
    done.serial = "VD2";
    done.version = "Verdanthos_V1.00";
    done.duration = std::chrono::milliseconds(12400);
    done.reason = "completed";
    text.RunEnded(done);
    cli::ModuleRunResult refused;
    refused.identity = "1-2.3:1.0";
    refused.exitCode = cli::kExitRefused;
    refused.reason = "record_refused";
    // Wider than the 60 columns on purpose. It is expected whole on a row above the board, while
    // the port's own line gives just the reason, with "record_refused" shown as "record refused".
    refused.detail =
        "a long explanation of what went wrong and what to do next, wider than the "
        "terminal";
    // This port joins after the board was drawn, so the board gains a line and the rows below the
    // counts must still line up.
    text.RunStarted(Request("1-2.3:1.0", ""));
    text.RunEnded(refused);
    // The port's line goes back to waiting, but its finished run stays in the counts as 1 updated.
    text.Left("1-2.2:1.0");
    EXPECT_THAT(
        Screen(out.str()),
        ElementsAre("station: Verdanthos_fw.led sha256 "
                    "6656c2c9582d9c7f208532315a21cdbccf4124eee2e3e59a4e4cab06a8c12fa0; every "
                    "module plugged in is updated (Ctrl-C: stop)",
                    "[1-2.3:1.0] a long explanation of what went wrong and what to do next, "
                    "wider than the terminal",
                    "station Verdanthos_fw.led 6656c2c9582d: 1 updated, 1 failed",  // 59 columns
                    "1-2.1:1.0  updating 37 % (VD1)", "1-2.2:1.0  waiting",
                    "1-2.3:1.0  failed (record refused)"));
}

TEST(StationText, WithoutATerminalOnePlainLinePerEvent) {
    std::ostringstream out;
    cli::StationText text(out, false, 0);
    text.RunStarted(Request("port-a", "VD1"));
    text.Progress("port-a", 50);  // no line of its own
    cli::ModuleRunResult left;
    left.identity = "port-a";
    left.serial = "VD1";
    left.exitCode = cli::kExitNoResponse;
    left.reason = "module_left";
    left.records = 3;
    // No leftIn is set, so the words after the colon in the expected line are this detail.
    left.detail = "plug it in again";
    text.RunEnded(left);
    text.Skipped("port-b", "VD1");
    // Comparing the whole output also shows that no control sequences are written and that the
    // progress call added nothing.
    EXPECT_EQ(out.str(),
              "[port-a] updating (VD1, /dev/hidraw-port-a)\n"
              "[port-a] left in its loader (module left): plug it in again\n"
              "[port-b] skipped (VD1 was updated already)\n");
}

TEST(StationReport, TheSerialsUpdatedWithThisFileAreTheOnesItsReportSays) {
    test::TempDir dir;
    const std::string path = dir.Write("units.jsonl", R"({"serial":"A","sha256":"ab","exit_code":0}
{"serial":"B","sha256":"cd","exit_code":0}
{"serial":"C","sha256":"ab","exit_code":5}
{"serial":null,"sha256":"ab","exit_code":0}
{"serial":"D","sha256":"ab","exit_
{"serial":"E","sha256":"ab","exit_code":0}
)");
    // A and E have this hash and exit code 0. B was updated with another file, C failed with code
    // 5, and the null serial names no unit. D's line is cut off, as when a station is stopped
    // while writing; it is passed over and reading goes on to E.
    EXPECT_EQ(cli::UpdatedSerialsIn(path, "ab"), (std::set<std::string>{"A", "E"}));
    // A report that does not exist yet gives an empty set and no error, so a first station can
    // start with it.
    EXPECT_EQ(cli::UpdatedSerialsIn((dir.path() / "none.jsonl").string(), "ab"),
              std::set<std::string>{});
}

}  // namespace
}  // namespace verdanthos
