#include "cli/station/station_json.h"

namespace verdanthos::cli {

void StationJson::Write(const nlohmann::json& line) {
    MutexLock lock(mutex_);
    // A device's serial may hold bytes that are no UTF-8: replaced, never a lost line.
    out_ << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"
         << std::flush;
}

void StationJson::RunStarted(const ModuleRunRequest& request) {
    Write({{"event", "start"},
           {"time", IsoTimeNow()},
           {"identity", request.identity},
           {"node", request.node},
           {"serial",
            request.serial.empty() ? nlohmann::json(nullptr) : nlohmann::json(request.serial)},
           {"file", facts_.fileName},
           {"sha256", facts_.sha256}});
}

void StationJson::RunEnded(const ModuleRunResult& result) {
    nlohmann::json line = RunResultJson(result, facts_, IsoTimeNow());
    line["event"] = "result";
    Write(line);
}

}  // namespace verdanthos::cli
