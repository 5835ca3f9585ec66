// The record of every unit a station updated: one JSON line per finished run, appended and on
// the disk as the run ends, so a crash or a power cut loses at most the runs under way.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/station/module_runner.h"
#include "platform/platform.h"

namespace verdanthos::cli {

// What every line names besides the run itself.
struct StationFacts {
    std::string fileName;
    std::string sha256;
    std::string toolVersion;
    std::string host;
};

// Now, as ISO 8601 with its date and zone (UTC, to the millisecond): 2027-01-03T14:06:28.123Z.
std::string IsoTimeNow();

// A finished run's fields, as the record and the JSON lines give them.
nlohmann::json RunResultJson(const ModuleRunResult& result, const StationFacts& facts,
                             const std::string& time);

// The serials of the units a report says were updated with the file of that SHA-256 (a
// line that does not read is passed over: a line cut short by a power cut, say).
std::set<std::string> UpdatedSerialsIn(const std::string& reportPath, const std::string& sha256);

class StationReport {
public:
    // Opens path to append to, refusing a link, anything but a regular file, and every one
    // of inputs (the files the run reads); nothing, and why in error, when refused.
    static std::unique_ptr<StationReport> Open(const std::string& path,
                                               const std::vector<std::string>& inputs,
                                               StationFacts facts, std::string& error);

    // One line for the run, on the disk before it returns; false when it could not be.
    bool Append(const ModuleRunResult& result, const std::string& time);
    const StationFacts& facts() const { return facts_; }
    const std::string& path() const { return path_; }
    // Why the last line could not be written, if it could not.
    const std::optional<std::string>& WriteError() const { return writeError_; }

private:
    StationReport(std::string path, platform::FileHandle file, StationFacts facts)
        : path_(std::move(path)), file_(std::move(file)), facts_(std::move(facts)) {}

    const std::string path_;
    platform::FileHandle file_;
    const StationFacts facts_;
    std::optional<std::string> writeError_;
};

}  // namespace verdanthos::cli
