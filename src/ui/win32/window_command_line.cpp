/*
 * Reads the arguments once from left to right into a result that starts with the default IDs. The
 * first mistake ends the loop and leaves its text in error. Help does not end it, so a bad
 * argument after --help still sets error, and both fields can be set on return.
 */
#include "ui/win32/window_command_line.h"

namespace verdanthos::ui {

WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args) {
    WindowCommandLine line;
    line.options.vendorId = session::DefaultVid();
    line.options.productId = session::DefaultPid();
    constexpr std::string_view kScenario = "--scenario";
    for (std::size_t i = 0; i < args.size() && line.error.empty(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help" || arg == "/?") {
            line.help = true;
        } else if (arg == "--simulate") {
            line.options.simulate = true;
        } else if (arg == kScenario) {
            if (i + 1 == args.size()) {
                line.error = "--scenario needs a FILE";
            } else {
                // Stepping i here keeps the loop from reading the file name as an argument of its
                // own. The list is replaced, not extended, so the last --scenario counts.
                line.options.scenarioPaths = {args[++i]};
            }
        } else if (arg.rfind(std::string(kScenario) + "=", 0) == 0) {
            // Skips the ten characters of the option and the equals sign: "--scenario=a.json"
            // leaves "a.json".
            line.options.scenarioPaths = {arg.substr(kScenario.size() + 1)};
        } else {
            line.error = "unknown argument: " + arg;
        }
    }
    return line;
}

std::string WindowUsage(std::string_view program) {
    return "Writes new firmware into the Verdanthos USB MIDI sound module.\n"
           "Usage: " +
           std::string(program) +
           " [--simulate [--scenario FILE]]\n"
           "  --simulate       use the built-in simulated module instead of hardware\n"
           "  --scenario FILE  JSON file of faults and timing for --simulate\n"
           "  -h, --help       show this help\n";
}

}  // namespace verdanthos::ui
