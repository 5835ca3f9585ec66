#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <regex>
#include <utility>

#include "cli/exit_codes.h"
#include "cli/help_text.h"
#include "cli/seconds.h"
#include "cli/utf8_path.h"
#include "link/device_connection.h"
#include "platform/platform.h"
#include "session/backend.h"
#include "sim/simulated_backend.h"
#include "update/log_text.h"

namespace verdanthos::cli {
namespace {

CLI::Validator HexId() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (!ParseId(text)) {
                return "takes 1 to 4 hexadecimal digits, with or without 0x (such as F0E1 or "
                       "0xF0E1), not \"" +
                       text + "\"";
            }
            return {};
        },
        "HEX");
}

// Seconds for --wait and --restart-timeout: finite and at most a day, so that the wait
// in milliseconds can neither overflow nor turn into "no wait at all".
CLI::Validator Seconds(bool zeroAllowed) {
    const std::string range =
        zeroAllowed ? "from 0 to 86400 (a day)" : "above 0 and up to 86400 (a day)";
    return CLI::Validator(
        [zeroAllowed, range](std::string& text) -> std::string {
            const auto seconds = ParseSeconds(text);
            if (!seconds || (!zeroAllowed && *seconds == 0)) {
                return "takes a number of seconds " + range + ", not \"" + text + "\"";
            }
            return {};
        },
        "SECONDS");
}

// A whole number from 1 to the most the simulated bus holds, said as the other values are
// (CLI::Range would say "Value 9 not in range 1 to 8").
CLI::Validator ModuleCount() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const bool digits = !text.empty() && text.size() <= 3 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            const unsigned long count = digits ? std::stoul(text) : 0;
            if (count < 1 || count > sim::kMaxSimulatedModules) {
                return "takes a number of modules from 1 to " +
                       std::to_string(sim::kMaxSimulatedModules) + ", not \"" + text + "\"";
            }
            return {};
        },
        "N");
}

// --help is written by hand, for people; CLI11 only decides when to show it.
class HandWrittenHelp : public CLI::Formatter {
public:
    explicit HandWrittenHelp(std::size_t width) : width_(width) {}
    std::string make_help(const CLI::App* /*app*/, std::string /*name*/,
                          CLI::AppFormatMode /*mode*/) const override {
        return HelpText(width_, session::DefaultVidText(), session::DefaultPidText());
    }

private:
    std::size_t width_;
};

// Every name an option answers to, for "did you mean".
std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const std::string& name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
    return names;
}

// CLI11's words for a refused command line, made plain; a mistyped option gets a guess.
std::string Refusal(const CLI::ParseError& error, const CLI::App& app) {
    std::string text = error.what();
    // "--wait: 1 required FLOAT:SECONDS missing" says more about the parser than the option.
    static const std::regex missing(R"(^(\S+): \d+ required .* missing$)");
    std::smatch named;
    if (std::regex_match(text, named, missing)) {
        text = named[1].str() + " needs a value";
    }
    // "--modules: At Most 1 required but received 2": an option given twice.
    static const std::regex twice(R"(^(\S+): At Most \d+ required but received \d+$)");
    if (std::regex_match(text, named, twice)) {
        text = named[1].str() + " is given more than once: give it once";
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        for (const std::string& given : app.remaining()) {
            if (given.size() < 2 || given[0] != '-') {
                text = "one update file at a time: \"" + given + "\" is one too many";
                continue;
            }
            const std::string name = given.substr(0, given.find('='));
            text = "unknown option " + name;
            const std::string nearest = NearestName(name, OptionNames(app));
            if (!nearest.empty()) {
                text += "; did you mean " + nearest + "?";
            }
            break;
        }
    }
    return text;
}

// CLI::ExistingFile in the tool's words, reading the name as UTF-8: its own test takes a
// narrow name in Windows' code page, which cannot hold every name.
CLI::Validator ExistingFile() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::error_code error;
            const auto status = std::filesystem::status(PathOf(text), error);
            if (!std::filesystem::exists(status)) {
                return text + ": no such file";
            }
            if (std::filesystem::is_directory(status)) {
                return text + ": a directory, not a file";
            }
            return {};
        },
        "FILE");
}

}  // namespace

std::optional<std::uint16_t> ParseId(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint16_t value = 0;
    for (const char c : text) {
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

ParsedOptions ParseOptions(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CLI::App app{kHelpDescription, "verdanthos-update-cli"};
    CliOptions options;
    std::string checkFile;
    std::string vidText = session::DefaultVidText();
    std::string pidText = session::DefaultPidText();
    bool verbose = false;
    bool quiet = false;
    CLI::Option* const file = app.add_option("file", options.file, "the update file (.led)");
    CLI::Option* const simulate = app.add_flag(
        "--simulate", options.simulate, "use the built-in simulated module instead of hardware");
    CLI::Option* const scenario =
        app.add_option("--scenario", options.scenarioPaths,
                       "JSON file of faults and timing for --simulate; once for every module, or "
                       "once per module in port order")
            ->allow_extra_args(false)  // one file each time, so the update file stays itself
            ->check(ExistingFile())
            ->needs(simulate);
    CLI::Option* const modules =
        app.add_option("--modules", options.modules,
                       "simulated modules on the bus, each on its own port (with --simulate)")
            ->check(ModuleCount())
            ->capture_default_str()
            ->needs(simulate);
    CLI::Option* const device = app.add_option(
        "--device", options.device,
        "update (or list) only this module, named by its identity, its node or serial:SERIAL "
        "(see --list)");
    CLI::Option* const all =
        app.add_flag("--all", options.all, "update every attached module at once");
    CLI::Option* const station =
        app.add_flag("--station", options.station,
                     "update every module as it is plugged in, once per plug, until Ctrl-C");
    CLI::Option* const report =
        app.add_option("--report", options.reportPath,
                       "with --station: append one JSON line per finished update to FILE")
            ->needs(station);
    app.add_flag("--once-per-serial", options.oncePerSerial,
                 "with --station: skip a module whose serial this station updated already")
        ->needs(station);
    CLI::Option* const record =
        app.add_option("--record", options.recordPath,
                       "write every report exchanged, and every arrival and removal, to FILE as "
                       "JSON lines (for a bug report)");
    CLI::Option* const recordOverwrite =
        app.add_flag("--record-overwrite", options.recordOverwrite,
                     "the --record FILE may replace a regular file of that name")
            ->needs(record);
    CLI::Option* const replay =
        app.add_option("--replay", options.replayPath,
                       "with --simulate: a module that answers as the --record FILE says")
            ->needs(simulate);
    app.add_option("--vid", vidText, "vendor ID, 1 to 4 hex digits, 0x allowed")
        ->check(HexId())
        ->capture_default_str();
    app.add_option("--pid", pidText, "product ID, 1 to 4 hex digits, 0x allowed")
        ->check(HexId())
        ->capture_default_str();
    CLI::Option* const wait =
        app.add_option("--wait", options.waitSeconds,
                       "wait up to this many seconds for the module to appear (update, --list)")
            ->check(Seconds(true));
    CLI::Option* const restart =
        app.add_option("--restart-timeout", options.restartSeconds,
                       "seconds to wait for the module to come back in its loader after it "
                       "restarts (the download after it is not counted)")
            ->check(Seconds(false))
            ->capture_default_str();
    CLI::Option* const list =
        app.add_flag("--list", options.list, "list the matching modules and exit");
    // The file may come with --check or anywhere else on the line, so that the order of
    // the options does not matter (--check --json FILE).
    CLI::Option* const check =
        app.add_option("--check", checkFile, "check an update file without a module and exit")
            ->expected(0, 1);
    app.add_flag("--json", options.json,
                 "JSON lines on standard output (log, progress, state, record, result); the text "
                 "for people goes to standard error");
    CLI::Option* const verboseFlag =
        app.add_flag("-v,--verbose", verbose,
                     "also each record: its number, offset, size, attempt and status byte");
    CLI::Option* const quietFlag =
        app.add_flag("-q,--quiet", quiet, "say only the last line of the update");
    app.set_version_flag("--version", std::string("verdanthos-update ") + VERDANTHOS_VERSION);
    // Wrapped to the terminal when --help is read there, else to a width any reader takes.
    const int columns = &out == &std::cout ? platform::TerminalColumns(stdout) : 0;
    app.formatter(std::make_shared<HandWrittenHelp>(columns > 0 ? static_cast<std::size_t>(columns)
                                                                : kDefaultHelpWidth));

    // Modes that exclude each other are refused rather than half ignored.
    for (CLI::Option* const other :
         {simulate, scenario, modules, device, all, record, recordOverwrite, replay, wait, restart,
          list, verboseFlag, quietFlag}) {
        check->excludes(other);
    }
    list->excludes(file);
    list->excludes(restart);
    verboseFlag->excludes(quietFlag);
    // The recording is the scenario, of the one module it was made with; sessions side by
    // side write their frames in no fixed order, so no replay could follow them.
    for (CLI::Option* const other : {scenario, modules, all}) {
        replay->excludes(other);
    }
    // --all prints its modules' lines side by side, prefixed, in a form of its own.
    for (CLI::Option* const other : {device, list, verboseFlag, quietFlag}) {
        all->excludes(other);
    }

    // A station takes every matching module, as it comes, with a board of its own.
    for (CLI::Option* const other :
         {check, all, device, list, wait, replay, verboseFlag, quietFlag}) {
        station->excludes(other);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return {std::nullopt, app.exit(e, out, err)};
    } catch (const CLI::CallForVersion& e) {
        return {std::nullopt, app.exit(e, out, err)};
    } catch (const CLI::ParseError& e) {
        // What was typed is shown escaped: it may hold a line break or a terminal's controls.
        err << EscapeControls(Refusal(e, app)) +
                   "\nsee verdanthos-update-cli --help for the options and examples\n"
            << std::flush;
        return {std::nullopt, kExitUsage};
    }
    const auto vid = ParseId(vidText);  // checked when given; the build's default too
    const auto pid = ParseId(pidText);
    if (!vid || !pid) {
        err << "--vid and --pid take 1 to 4 hexadecimal digits\n";
        return {std::nullopt, kExitUsage};
    }
    options.vid = *vid;
    options.pid = *pid;
    options.verbosity = verbose ? Verbosity::Verbose : quiet ? Verbosity::Quiet : Verbosity::Normal;

    if (check->count() > 0) {
        if (!checkFile.empty() && !options.file.empty()) {
            err << "--check checks one update file at a time: \"" << options.file
                << "\" is one too many\n";
            return {std::nullopt, kExitUsage};
        }
        if (checkFile.empty()) {
            checkFile = std::exchange(options.file, std::string());
        }
        // Given but empty is a mistake, not a request for an update.
        if (checkFile.empty()) {
            err << "--check needs the name of an update file\n";
            return {std::nullopt, kExitUsage};
        }
        options.checkFile = checkFile;
    }
    // A script's unset variable must not pick an arbitrary module, run a plain simulated
    // module in place of a recording, or record nothing.
    const struct {
        CLI::Option* option;
        const std::string& value;
        const char* what;
    } named[] = {
        {device, options.device, "--device needs the identity or node of a module (see --list)"},
        {replay, options.replayPath, "--replay needs the name of a recording"},
        {record, options.recordPath, "--record needs the name of a file to write"},
        {report, options.reportPath, "--report needs the name of a file to append to"}};
    for (const auto& given : named) {
        if (given.option->count() > 0 && given.value.empty()) {
            err << given.what << "\n";
            return {std::nullopt, kExitUsage};
        }
    }
    // No module is named by an empty serial: a script's unset variable again.
    if (options.device == link::kSerialPrefix) {
        err << "--device serial: needs the module's serial number after it (see --list)\n";
        return {std::nullopt, kExitUsage};
    }
    return {std::move(options), kExitOk};
}

}  // namespace verdanthos::cli
