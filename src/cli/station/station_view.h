// What a station tells its front-ends, each fact once as it happens. Calls come from the
// station's thread and from the runs' threads (progress); a view keeps them in order itself.
#pragma once

#include <cstddef>
#include <string>

#include "cli/station/module_runner.h"

namespace verdanthos::cli {

// Where the station stands at its end.
struct StationSummary {
    std::size_t runs = 0;
    std::size_t updated = 0;
    std::size_t interrupted = 0;
    int exitCode = 0;
    std::string rule;  // the exit code and why, in a sentence
};

class StationView {
public:
    virtual ~StationView() = default;
    // The update file checked at start: its name and its SHA-256 (hex).
    virtual void Checked(const std::string& fileName, const std::string& sha256) = 0;
    virtual void RunStarted(const ModuleRunRequest& request) = 0;
    virtual void Progress(const std::string& identity, int percent) = 0;
    virtual void RunEnded(const ModuleRunResult& result) = 0;
    // The module was pulled out (none of the station's runs has it now).
    virtual void Left(const std::string& identity) = 0;
    // --once-per-serial: a unit updated already in this station's life, not updated again.
    virtual void Skipped(const std::string& identity, const std::string& serial) = 0;
    // The update file is no longer the one checked at start: said once, at the first run
    // it refuses.
    virtual void FileChanged(const std::string& fileName) = 0;
    // A line of the report could not be written (said once, at the first).
    virtual void ReportFailed(const std::string& reportPath, const std::string& why) = 0;
    // The first interrupt: no new runs; runs under way finish.
    virtual void Draining(std::size_t underWay) = 0;
    // The second: every run under way is interrupted now.
    virtual void Interrupting(std::size_t underWay) = 0;
    virtual void Finished(const StationSummary& summary) = 0;
};

}  // namespace verdanthos::cli
