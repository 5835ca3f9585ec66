// Runs the command-line front-end in the test's process, its two streams captured.
#pragma once

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "support/bounded_run.h"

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

// The same on a thread of its own: a run that hangs (a replay that never ends) fails the
// test instead, with code -1.
inline CliRun RunToolBounded(std::vector<std::string> args, std::chrono::milliseconds timeout) {
    const auto run = RunBounded([args = std::move(args)] { return RunTool(args); }, timeout);
    return run.value_or(CliRun{-1, "", "still running after the test's deadline"});
}

}  // namespace verdanthos::test
