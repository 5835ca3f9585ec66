#include "cli/json_output.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "update/log_format.h"
#include "update/report_frame.h"

namespace verdanthos::cli {
namespace {

// One object, one line; bytes that are not UTF-8 (a file name) are replaced, not fatal.
void WriteLine(std::ostream& out, const nlohmann::json& event) {
    out << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
        << std::flush;
}

}  // namespace

const char* StageName(UpdateStage stage) {
    switch (stage) {
        case UpdateStage::Scanning:
            return "scanning";
        case UpdateStage::AwaitingRestart:
            return "awaiting-restart";
        case UpdateStage::Resuming:
            return "resuming";
        case UpdateStage::Downloading:
            return "downloading";
        case UpdateStage::Handshake:
            return "handshake";
        case UpdateStage::Finished:
            return "finished";
    }
    return "unknown";
}

std::string IsoTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<milliseconds>(when - day)};
    char text[32];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

void JsonOutput::Log(const session::LogEvent& event) {
    human_.Log(event);
    nlohmann::json line{{"event", "log"}, {"text", event.text}, {"device", device_}};
    line["time"] = event.timeFlag == 1 ? nlohmann::json(TimeText(event.localTime)) : nullptr;
    line["at"] = IsoTime(event.when);
    MutexLock lock(mutex_);
    WriteLine(out_, line);
}

void JsonOutput::Progress(const session::ProgressEvent& event) {
    human_.Progress(event);
}

void JsonOutput::Advance(const ProgressReport& report) {
    human_.Advance(report);
    MutexLock lock(mutex_);
    if (report.percent <= lastPercent_) {
        return;  // each line says more than the last
    }
    lastPercent_ = report.percent;
    WriteLine(out_, {{"event", "progress"},
                     {"percent", report.percent},
                     {"record", report.records},
                     {"records", report.recordsTotal},
                     {"bytes", report.bytes},
                     {"total_bytes", report.bytesTotal},
                     {"device", device_}});
}

void JsonOutput::Stage(UpdateStage stage) {
    human_.Stage(stage);
    MutexLock lock(mutex_);
    if (stage == UpdateStage::Downloading) {
        lastPercent_ = -1;
    }
    WriteLine(out_, {{"event", "state"}, {"state", StageName(stage)}, {"device", device_}});
}

void JsonOutput::Record(const RecordAttempt& record) {
    if (!records_) {
        return;
    }
    MutexLock lock(mutex_);
    WriteLine(out_, {{"event", "record"},
                     {"number", record.number},
                     {"offset", record.offset},
                     {"size", record.size},
                     {"attempt", record.attempt},
                     {"status", record.answered ? nlohmann::json(record.status) : nullptr},
                     {"device", device_}});
}

void JsonOutput::Message(std::string_view text) {
    human_.Message(text);
    MutexLock lock(mutex_);
    WriteLine(out_, {{"event", "message"}, {"text", text}, {"device", device_}});
}

void JsonOutput::Version(std::string_view text, bool loader) {
    human_.Version(text, loader);
    MutexLock lock(mutex_);
    WriteLine(out_,
              {{"event", "version"}, {"version", text}, {"loader", loader}, {"device", device_}});
}

void JsonOutput::Note(std::string_view text) {
    human_.Note(text);
    MutexLock lock(mutex_);
    WriteLine(out_, {{"event", "log"},
                     {"text", text},
                     {"time", TimeText(platform::LocalTimeNow())},
                     {"at", IsoTime(std::chrono::system_clock::now())},
                     {"device", device_}});
}

void JsonOutput::Finish(const RunResult& result) {
    human_.Finish(result);
    const auto optional = [](const auto& value) {
        return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
    };
    const auto text = [](const std::string& value) {
        return value.empty() ? nlohmann::json(nullptr) : nlohmann::json(value);
    };
    MutexLock lock(mutex_);
    WriteLine(out_, {{"event", "result"},
                     {"outcome", result.outcome},
                     {"exit_code", result.exitCode},
                     {"reason", text(result.reason)},
                     {"detail", text(result.detail)},
                     {"device", device_},
                     {"identity", text(result.identity)},
                     {"node", text(result.node)},
                     {"serial", text(result.serial)},
                     {"file", text(result.file)},
                     {"record", optional(result.record)},
                     {"offset", optional(result.offset)},
                     {"status", optional(result.status)},
                     {"at", IsoTime(std::chrono::system_clock::now())},
                     {"duration", result.duration.count()},
                     {"version", optional(result.version)},
                     {"loader_version", optional(result.loaderVersion)}});
}

}  // namespace verdanthos::cli
