// Runs the command-line front-end in the test's process, its two streams captured.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"

namespace verdanthos::test {

struct CliRun {
    int code;
    std::string out;
    std::string err;
};

inline CliRun RunTool(std::vector<std::string> args, const cli::BusWrapper& wrapBus = {}) {
    args.insert(args.begin(), "verdanthos-update-cli");
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int code = cli::RunCli(static_cast<int>(argv.size()), argv.data(), out, err, wrapBus);
    return {code, out.str(), err.str()};
}

}  // namespace verdanthos::test
