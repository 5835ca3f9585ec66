#include "cli/station/station_report.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/utf8_path.h"
#include "platform/append_file.h"

namespace verdanthos::cli {

std::string IsoTimeNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char fraction[8] = {};
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
    return std::string(text) + fraction;
}

nlohmann::json RunResultJson(const ModuleRunResult& result, const StationFacts& facts,
                             const std::string& time) {
    const auto optional = [](const std::optional<std::string>& text) {
        return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
    };
    const auto orNull = [](const std::string& text) {
        return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
    };
    return {{"time", time},
            {"identity", result.identity},
            {"node", orNull(result.node)},
            {"serial", orNull(result.serial)},
            {"version", optional(result.version)},
            {"loader_version", optional(result.loaderVersion)},
            {"outcome", result.outcomeName},
            {"reason", result.reason},
            {"detail", orNull(result.detail)},
            {"exit_code", result.exitCode},
            {"records", result.records},
            {"bytes", result.bytes},
            {"attempts", result.attempts},
            {"retries", result.retries},
            {"duration", result.duration.count()},
            {"file", facts.fileName},
            {"sha256", facts.sha256},
            {"tool_version", facts.toolVersion},
            {"host", facts.host}};
}

std::unique_ptr<StationReport> StationReport::Open(const std::string& path,
                                                   const std::vector<std::string>& inputs,
                                                   StationFacts facts, std::string& error) {
    for (const std::string& input : inputs) {
        std::error_code ignored;  // a report not there yet is no input of this run
        if (!input.empty() && std::filesystem::equivalent(PathOf(path), PathOf(input), ignored)) {
            error = "the report " + path + " is " + input + ", an input of this run";
            return nullptr;
        }
    }
    platform::AppendFile opened = platform::OpenAppendFile(path);
    if (!opened.file) {
        error = "cannot append to the report " + path + ": " +
                (opened.link         ? std::string("a symbolic link, which is not followed")
                 : opened.notRegular ? std::string("not a regular file")
                                     : platform::OsErrorText(opened.error));
        return nullptr;
    }
    return std::unique_ptr<StationReport>(
        new StationReport(path, std::move(opened.file), std::move(facts)));
}

std::set<std::string> UpdatedSerialsIn(const std::string& reportPath, const std::string& sha256) {
    std::set<std::string> serials;
    std::ifstream in(PathOf(reportPath), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
        if (!json.is_object()) {
            continue;
        }
        const auto serial = json.find("serial");
        const auto hash = json.find("sha256");
        const auto code = json.find("exit_code");
        if (serial != json.end() && serial->is_string() && hash != json.end() && *hash == sha256 &&
            code != json.end() && *code == 0) {
            serials.insert(serial->get<std::string>());
        }
    }
    return serials;
}

bool StationReport::Append(const ModuleRunResult& result, const std::string& time) {
    // A device's serial may hold bytes that are no UTF-8: replaced, never a lost line.
    const std::string line = RunResultJson(result, facts_, time)
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                             "\n";
    std::string error;
    if (!platform::AppendDurably(file_.get(), line, error)) {
        writeError_ = error;
        return false;
    }
    return true;
}

}  // namespace verdanthos::cli
