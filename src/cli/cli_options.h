// The command line's options, parsed and checked into one plain struct.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/human_output.h"

namespace verdanthos::cli {

struct CliOptions {
    std::string file;                      // the update file; empty when none was given
    std::optional<std::string> checkFile;  // --check
    bool simulate = false;
    // Only with simulate: none, the default scenario; one, every module's; else one each.
    std::vector<std::string> scenarioPaths;
    std::size_t modules = 1;       // simulated modules, each on a port of its own
    std::string device;            // --device: the one module to take, by identity, node or serial:
    bool all = false;              // --all: every matching module at once
    bool station = false;          // --station: every module as it is plugged, until stopped
    std::string reportPath;        // --report, with --station: a JSON line per finished run
    bool oncePerSerial = false;    // --once-per-serial, with --station
    std::string recordPath;        // --record: the run's bus traffic to this file
    bool recordOverwrite = false;  // --record-overwrite: the record may replace a file there
    std::string replayPath;        // --replay, with simulate: a module that answers as this trace
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    bool list = false;
    double waitSeconds = 0;
    double restartSeconds = 30;
    bool json = false;  // JSON lines on standard output, the text for people on standard error
    Verbosity verbosity = Verbosity::Normal;
};

// What parsing came to: the options to run, or the exit code to end with at once (help,
// version, refused arguments; what to say has been said on out or err).
struct ParsedOptions {
    std::optional<CliOptions> options;
    int exitCode = 0;
};

ParsedOptions ParseOptions(int argc, char** argv, std::ostream& out, std::ostream& err);

// 1 to 4 hex digits, with or without a leading "0x"; nothing for anything else.
std::optional<std::uint16_t> ParseId(std::string_view text);

}  // namespace verdanthos::cli
