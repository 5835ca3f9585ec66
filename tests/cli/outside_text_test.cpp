// Every message that can carry text from outside (a path, a value typed, a file's bytes, a
// module's name) shows it by one rule: control characters, C0 and C1, written out, so that
// no such text can set the terminal's title, clear its screen or print a line of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/module_lines.h"
#include "cli_run.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"

namespace verdanthos {
namespace {

using ::testing::HasSubstr;

// A title set, a CSI as UTF-8 and as a bare byte, and a fake last line.
const std::string kEvil =
    "x\x1b]0;owned\x07"
    "\xc2\x9b"
    "2J\x9b"
    "2J\nThe Target updates successfully!";
const std::string kShown =
    "x\\x1B]0;owned\\x07\\xC2\\x9B2J\\x9B2J\\nThe Target updates successfully!";

// Nothing a terminal takes for a control: no C0 but the line feed, no DEL, no C1 in either
// form (C2 80 to C2 9F, or a byte of 0x80 to 0x9F outside a UTF-8 sequence); and no line
// that starts with the fake one.
void ExpectNoControls(const std::string& shown) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(shown[i]); };
    for (std::size_t i = 0; i < shown.size();) {
        const unsigned char byte = at(i);
        const std::size_t length = byte >= 0xF0 && byte <= 0xF4   ? 4
                                   : byte >= 0xE0 && byte <= 0xEF ? 3
                                   : byte >= 0xC2 && byte <= 0xDF ? 2
                                                                  : 1;
        bool sequence = length > 1 && i + length <= shown.size();
        for (std::size_t k = 1; sequence && k < length; ++k) {
            sequence = at(i + k) >= 0x80 && at(i + k) <= 0xBF;
        }
        const bool control = sequence ? byte == 0xC2 && at(i + 1) <= 0x9F
                                      : (byte < 0x20 && byte != '\n') || byte == 0x7F ||
                                            (byte >= 0x80 && byte <= 0x9F);
        ASSERT_FALSE(control) << "a raw control byte 0x" << std::hex << int{byte} << " at "
                              << std::dec << i << " in: " << shown;
        i += sequence ? length : 1;
    }
    EXPECT_EQ(("\n" + shown).find("\nThe Target updates successfully!"), std::string::npos)
        << shown;
}

TEST(OutsideText, EveryMessageShowsItEscaped) {
    test::TempDir dir;
    const std::string file =
        dir.Write("Verdanthos_fw.led", sim::ToUpdateText(sim::MakeImage({130, 10, 70})));
    const std::string at = dir.path().string() + "/";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string said;  // the message, with the outside text as it must be shown
    };
    std::vector<Case> cases = {
        {"--device: no module named",
         {"--simulate", "--device", kEvil, file},
         cli::kExitNoDevice,
         "no module named " + kShown + "; --list shows"},
        {"--list --device: none found",
         {"--simulate", "--list", "--device", kEvil},
         cli::kExitNoDevice,
         " at " + kShown + " found"},
        {"--wait --device: waiting for it",
         {"--simulate", "--wait", "0.05", "--device", kEvil, file},
         cli::kExitNoDevice,
         "waiting up to 0.05 s for module " + kShown + " to appear"},
        {"--vid: a value refused", {"--simulate", "--vid", kEvil, file}, cli::kExitUsage, kShown},
        {"an unknown option",
         {"--simulate", "--x" + kEvil, file},
         cli::kExitUsage,
         "unknown option --x" + kShown},
        {"a second update file",
         {"--simulate", file, kEvil},
         cli::kExitUsage,
         "\"" + kShown + "\" is one too many"},
    };
#ifndef _WIN32  // file names with control characters are POSIX's
    const std::string evilPath = at + kEvil;
    const std::string shownPath = at + kShown;
    dir.Write(kEvil, "{}\n");
    const std::string evilUpdate = dir.Write("Verdanthos" + kEvil + ".led", "zz\n");
    // Refused for a key or an event whose name, written with JSON's escapes, is the evil text.
    const std::string jsonEvil =
        R"(x\u001b]0;owned\u0007\u009b2J\nThe Target updates successfully!)";
    const std::string brokenScenario = dir.Write("broken.json", "{\"" + jsonEvil + "\": 1}");
    const std::string brokenTrace =
        dir.Write("broken.jsonl", "{\"t\":1,\"event\":\"" + jsonEvil + "\"}\n");
    const std::vector<Case> paths = {
        {"--scenario: no such file",
         {"--simulate", "--scenario", evilPath + "-none", file},
         cli::kExitUsage,
         shownPath + "-none"},
        {"--scenario: a file that does not parse",
         {"--simulate", "--scenario", brokenScenario, file},
         cli::kExitUsage,
         "scenario " + brokenScenario + ": unknown key \"x\\u001b]0;owned\\u0007\\xC2\\x9B2J"},
        {"--replay: no such file",
         {"--simulate", "--replay", evilPath + "-none", file},
         cli::kExitUsage,
         shownPath + "-none"},
        {"--replay: a file that does not parse",
         {"--simulate", "--replay", brokenTrace, file},
         cli::kExitUsage,
         "replay " + brokenTrace + ": line 1: unknown event \"x\\x1B]0;owned\\x07\\xC2\\x9B2J"},
        {"--record: there already",
         {"--simulate", "--record", evilPath, file},
         cli::kExitUsage,
         "the record " + shownPath + " is there already"},
        {"--record: cannot be written",
         {"--simulate", "--record", evilPath + "/run.jsonl", file},
         cli::kExitUsage,
         "cannot write the record " + shownPath + "/run.jsonl: "},
        {"--record: an input of the run",
         {"--simulate", "--scenario", evilPath, "--record", evilPath, file},
         cli::kExitUsage,
         "the record " + shownPath + " is " + shownPath + ", an input"},
        {"--record: no update file",
         {"--simulate", "--record", at + "run.jsonl", evilUpdate},
         cli::kExitFileRefused,
         "is not written: " + at + "Verdanthos" + kShown + ".led is no"},
        {"a refused update file",
         {"--simulate", evilUpdate},
         cli::kExitFileRefused,
         at + "Verdanthos" + kShown + ".led: bad text at line 1"},
        {"--check: a refused update file",
         {"--check", evilUpdate},
         cli::kExitFileRefused,
         at + "Verdanthos" + kShown + ".led: bad text at line 1"},
    };
    cases.insert(cases.end(), paths.begin(), paths.end());
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::CliRun run = test::RunTool(c.args);
        EXPECT_EQ(run.code, c.code) << run.err;
        ExpectNoControls(run.out);
        ExpectNoControls(run.err);
        EXPECT_THAT(run.out + run.err, HasSubstr(c.said));
    }
}

// --all names each module by its identity in front of every line it says; the identity comes
// from the bus, and a uhid device chooses its own.
TEST(OutsideText, AModulesIdentityInFrontOfItsLinesIsEscaped) {
    std::ostringstream out;
    std::ostringstream err;
    {
        cli::ModuleLines lines(out, err, {kEvil}, false);
        lines.Note(0, "the module waits in its loader");
        lines.Advice(0, "run the same command again");
    }
    ASSERT_THAT(err.str(), HasSubstr("[" + kShown + "] the module waits in its loader"));
    ExpectNoControls(err.str());
}

}  // namespace
}  // namespace verdanthos
