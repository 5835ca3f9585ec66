// The command line's options, parsed and checked into one plain struct.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace verdanthos::cli {

struct CliOptions {
    std::string file;                      // the update file; empty when none was given
    std::optional<std::string> checkFile;  // --check
    bool simulate = false;
    std::string scenarioPath;  // only with simulate
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    bool list = false;
    double waitSeconds = 0;
    double restartSeconds = 30;
};

// What parsing came to: the options to run, or the exit code to end with at once (help,
// version, refused arguments; what to say has been said on out or err).
struct ParsedOptions {
    std::optional<CliOptions> options;
    int exitCode = 0;
};

ParsedOptions ParseOptions(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace verdanthos::cli
