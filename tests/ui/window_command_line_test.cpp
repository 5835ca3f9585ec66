// The window program's command line, read before any toolkit starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "session/backend.h"
#include "ui/window_command_line.h"

namespace verdanthos::ui {
namespace {

using Action = WindowCommandLine::Action;

// One command line and its expected reading. For Help, Version and Error rows just the action and
// the presence of an error text are compared, so their remaining fields are fillers.
struct ArgsCase {
    const char* name;
    std::vector<std::string> args;
    Action action;
    bool simulate;
    const char* scenario;
    const char* file;  // as given; nullptr: none
};

// Shows a failing row by its name; GoogleTest looks this up in the namespace of ArgsCase.
void PrintTo(const ArgsCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowCommandLineTest : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(WindowCommandLineTest, ReadsWhatTheProgramIsAskedFor) {
    const ArgsCase& c = GetParam();
    const WindowCommandLine line = ParseWindowCommandLine(c.args);
    EXPECT_EQ(line.action, c.action) << line.error;
    // An error text must be there exactly when the action is Error, so help and version lines may
    // not carry one either.
    EXPECT_EQ(line.error.empty(), c.action != Action::Error);
    if (c.action != Action::Run) {
        return;
    }
    EXPECT_EQ(line.options.simulate, c.simulate);
    const std::string scenario = c.scenario;
    EXPECT_EQ(line.options.scenarioPaths,
              scenario.empty() ? std::vector<std::string>{} : std::vector<std::string>{scenario});
    EXPECT_EQ(line.options.vendorId, session::DefaultVid());
    EXPECT_EQ(line.options.productId, session::DefaultPid());
    // An assertion, not an expectation, because the lines below read line.file and must not do so
    // when it is empty.
    ASSERT_EQ(line.file.has_value(), c.file != nullptr);
    if (c.file) {
        // The full path depends on the directory the test runs in, so the expected value comes
        // from the same conversion. That conversion is tested on its own further down.
        const ChosenFile want = ChosenFileFromArgument(c.file);
        EXPECT_EQ(line.file->path, want.path);
        EXPECT_EQ(line.file->name, want.name);
    }
}

// The order of arguments decides: "--version --bogus" asks for the version, whereas "--bogus
// --help" is an error, since the first of the two settles it. After "--" even "--help" is a file
// name. A second file is refused rather than replacing the first.
INSTANTIATE_TEST_SUITE_P(
    Args, WindowCommandLineTest,
    ::testing::Values(
        ArgsCase{"none", {}, Action::Run, false, "", nullptr},
        ArgsCase{"help", {"--simulate", "--help"}, Action::Help, false, "", nullptr},
        ArgsCase{"short_help", {"-h"}, Action::Help, false, "", nullptr},
        ArgsCase{"version", {"--version", "--bogus"}, Action::Version, false, "", nullptr},
        ArgsCase{"file", {"Verdanthos_v2.led"}, Action::Run, false, "", "Verdanthos_v2.led"},
        ArgsCase{"simulated_with_scenario",
                 {"--simulate", "--scenario", "s.json", "/tmp/a.led"},
                 Action::Run,
                 true,
                 "s.json",
                 "/tmp/a.led"},
        ArgsCase{"scenario_equals", {"--scenario=s.json"}, Action::Run, false, "s.json", nullptr},
        ArgsCase{"scenario_with_space_then_simulate",
                 {"--scenario", "a b.json", "--simulate"},
                 Action::Run,
                 true,
                 "a b.json",
                 nullptr},
        ArgsCase{"dash_file_after_end", {"--", "--help"}, Action::Run, false, "", "--help"},
        ArgsCase{"unknown_option", {"--bogus", "--help"}, Action::Error, false, "", nullptr},
        ArgsCase{"scenario_without_file", {"--scenario"}, Action::Error, false, "", nullptr},
        ArgsCase{"two_files", {"a.led", "b.led"}, Action::Error, false, "", nullptr}),
    [](const auto& param) { return std::string(param.param.name); });

// u8string() yields char8_t text, which does not convert to std::string, so the bytes are copied
// one by one and stay UTF-8.
std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TEST(WindowCommandLine, FileIsTheFullPathAndTheFileNameAsOpenGivesThem) {
    const std::filesystem::path cwd = std::filesystem::current_path();
    // "./dir/.." cancels out by its text alone, leaving the current directory plus the file name.
    // The expected path is formed the same way, without asking whether dir exists.
    const ChosenFile relative = ChosenFileFromArgument("./dir/../Verdanthos_v2.led");
    EXPECT_EQ(relative.path, Utf8((cwd / "Verdanthos_v2.led").lexically_normal()));
    EXPECT_EQ(relative.name, "Verdanthos_v2.led");
    // UTF-8 in, UTF-8 out, whatever the system's own code page.
    const std::filesystem::path full = cwd / u8"固件" / u8"Verdanthos 更新.led";
    // The path is already absolute, so it must come back unchanged apart from normalising, with
    // the non-ASCII folder and file names intact.
    const ChosenFile absolute = ChosenFileFromArgument(Utf8(full));
    EXPECT_EQ(absolute.path, Utf8(full.lexically_normal()));
    EXPECT_EQ(absolute.name, "Verdanthos 更新.led");
}

TEST(WindowCommandLine, UsageNamesTheProgramAndEveryOption) {
    const std::string usage = WindowUsage("verdanthos-update");
    // Searching backwards from position 0 can match only at the very start, so the result is 0
    // when the usage begins with this line and npos otherwise.
    EXPECT_EQ(usage.rfind("Usage: verdanthos-update [OPTIONS] [FILE]\n", 0), 0u);
    for (const char* option : {"--simulate", "--scenario FILE", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    // The text must end its own last line, so that it can be printed as it is.
    EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
}  // namespace verdanthos::ui
