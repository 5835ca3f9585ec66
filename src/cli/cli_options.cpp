#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include "cli/exit_codes.h"
#include "cli/seconds.h"
#include "session/backend.h"

namespace verdanthos::cli {
namespace {

// 1 to 4 hex digits, as the identifier fields take them.
std::optional<std::uint16_t> ParseId(const std::string& text) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
}

// Seconds for --wait and --restart-timeout: finite and at most a day, so that the wait
// in milliseconds can neither overflow nor turn into "no wait at all".
CLI::Validator Seconds(bool zeroAllowed) {
    const std::string range = zeroAllowed ? "in [0 - 86400]" : "in (0 - 86400]";
    return CLI::Validator(
        [zeroAllowed, range](std::string& text) -> std::string {
            const auto seconds = ParseSeconds(text);
            if (!seconds || (!zeroAllowed && *seconds == 0)) {
                return "takes a number of seconds " + range + ", not \"" + text + "\"";
            }
            return {};
        },
        range);
}

}  // namespace

ParsedOptions ParseOptions(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"Writes new firmware into the Verdanthos USB MIDI sound module.",
                 "verdanthos-update-cli"};
    CliOptions options;
    std::string checkFile;
    std::string vidText = session::DefaultVidText();
    std::string pidText = session::DefaultPidText();
    app.add_option("file", options.file, "the update file (.led)");
    app.add_flag("--simulate", options.simulate,
                 "use the built-in simulated module instead of hardware");
    app.add_option("--scenario", options.scenarioPath,
                   "JSON file of faults and timing for --simulate")
        ->check(CLI::ExistingFile);
    app.add_option("--vid", vidText, "vendor ID, 1 to 4 hex digits")->capture_default_str();
    app.add_option("--pid", pidText, "product ID, 1 to 4 hex digits")->capture_default_str();
    app.add_option("--wait", options.waitSeconds,
                   "wait up to this many seconds for the device to appear")
        ->check(Seconds(true));
    app.add_option("--restart-timeout", options.restartSeconds,
                   "seconds to wait for the module to come back in its loader")
        ->check(Seconds(false))
        ->capture_default_str();
    app.add_flag("--list", options.list, "list the matching devices and exit");
    const CLI::Option* const check =
        app.add_option("--check", checkFile, "check an update file without a device and exit");
    app.set_version_flag("--version", std::string("verdanthos-update ") + VERDANTHOS_VERSION);
    app.footer(
        "Exit codes: 0 updated, 2 usage, 3 update file refused, 4 no device, 5 device not "
        "responding, 6 device refused the update, 7 device did not come back after restarting, "
        "8 device found but cannot be opened.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return {std::nullopt, app.exit(e, out, err)};
    } catch (const CLI::CallForVersion& e) {
        return {std::nullopt, app.exit(e, out, err)};
    } catch (const CLI::ParseError& e) {
        app.exit(e, out, err);
        return {std::nullopt, kExitUsage};
    }

    const auto vid = ParseId(vidText);
    const auto pid = ParseId(pidText);
    if (!vid || !pid) {
        err << "--vid and --pid take 1 to 4 hexadecimal digits\n";
        return {std::nullopt, kExitUsage};
    }
    options.vid = *vid;
    options.pid = *pid;

    // Given but empty is a mistake, not a request for an update.
    if (check->count() > 0 && checkFile.empty()) {
        err << "--check needs the name of an update file\n";
        return {std::nullopt, kExitUsage};
    }
    if (check->count() > 0) {
        options.checkFile = checkFile;
    }
    return {std::move(options), kExitOk};
}

}  // namespace verdanthos::cli
