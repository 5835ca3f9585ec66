/*
 * Sorts the arguments into options and at most one update file, in a single pass. Help, version
 * and mistakes return at once, so the first of them decides and later arguments are not looked at.
 * The file goes through ChosenFileFromArgument, which makes it absolute where it can.
 */
#include "ui/window_command_line.h"

#include <filesystem>
#include <system_error>

namespace verdanthos::ui {
namespace {

// u8string gives char8_t units, which std::string does not take directly; copying them one by one
// keeps the text UTF-8 whatever the system's narrow encoding is.
std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

ChosenFile ChosenFileFromArgument(std::string_view path) {
    // Built from char8_t so that the path reads the bytes as UTF-8 and not in the system's narrow
    // encoding.
    const std::filesystem::path given(std::u8string(path.begin(), path.end()));
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(given, error);
    if (error) {
        full = given;  // no working directory to resolve against: as given
    }
    // Works on the text alone, without looking at the disk, so the file need not exist:
    // "/home/a/../b.led" becomes "/home/b.led".
    full = full.lexically_normal();
    return ChosenFile{Utf8(full), Utf8(full.filename())};
}

WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args) {
    WindowCommandLine result;
    result.options.vendorId = session::DefaultVid();
    result.options.productId = session::DefaultPid();
    // Marks the shared result as failed and returns a copy of it, so that a caller can leave with
    // a single return statement. Options read before the mistake stay in it.
    const auto fail = [&result](std::string error) {
        result.action = WindowCommandLine::Action::Error;
        result.error = std::move(error);
        return result;
    };
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" everything is a file, which allows names that begin with a dash. A lone "-"
        // is taken as a file name too. Options may stand before or after the file.
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            if (result.file) {
                return fail("one update file at most: " + arg);
            }
            result.file = ChosenFileFromArgument(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "-h" || arg == "--help") {
            result.action = WindowCommandLine::Action::Help;
            return result;
        } else if (arg == "--version") {
            result.action = WindowCommandLine::Action::Version;
            return result;
        } else if (arg == "--simulate") {
            result.options.simulate = true;
        } else if (arg == "--scenario") {
            if (i + 1 == args.size()) {
                return fail("--scenario needs a file");
            }
            // Takes the next argument whatever it looks like: "--scenario --simulate" names a file
            // called "--simulate" and does not turn simulation on. A later --scenario replaces an
            // earlier one.
            result.options.scenarioPaths = {args[++i]};
        } else if (arg.starts_with("--scenario=")) {
            result.options.scenarioPaths = {arg.substr(std::string_view("--scenario=").size())};
        } else {
            return fail("unknown option " + arg);
        }
    }
    return result;
}

std::string WindowUsage(std::string_view program) {
    std::string text = "Usage: ";
    text += program;
    text +=
        " [OPTIONS] [FILE]\n"
        "Writes new firmware into the Verdanthos USB MIDI sound module, in a window.\n"
        "\n"
        "  FILE               a .led update file, chosen at start as Open would choose it\n"
        "  --simulate         use the built-in simulated module instead of hardware\n"
        "  --scenario FILE    JSON file of faults and timing for --simulate\n"
        "  -h, --help         show this help and exit\n"
        "  --version          show the version and exit\n";
    return text;
}

}  // namespace verdanthos::ui
