/*
 * Writes the run as a stream of JSON objects, one per line, each with an "event" key that tells
 * its kind. Where a method also serves the output for people, it calls human_ first and takes
 * mutex_ only afterwards, so the two outputs never hold each other's lock here. Record keeps the
 * counts of accepted records and bytes that Progress reports, and Stage clears them when a
 * download begins.
 */
#include "cli/json_output.h"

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

// These words are output that scripts compare, so changing one changes the format. A value outside
// the cases gives "unknown".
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
    }
    return "unknown";
}

void JsonOutput::Log(const session::LogEvent& event) {
    human_.Log(event);
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array. The keys come out sorted by name, whatever their order here.
    nlohmann::json line{{"event", "log"}, {"text", event.text}, {"device", device_}};
    line["time"] = event.timeFlag == 1 ? nlohmann::json(TimeText(event.localTime)) : nullptr;
    MutexLock lock(mutex_);
    WriteLine(out_, line);
}

void JsonOutput::Progress(const session::ProgressEvent& event) {
    human_.Progress(event);
    if (event.kind != session::ProgressEvent::Kind::Pos) {
        return;
    }
    MutexLock lock(mutex_);
    // A position equal to the last one written adds no line, so 40, 40, 41 gives two events.
    if (event.pos == lastPercent_) {
        return;
    }
    lastPercent_ = event.pos;
    WriteLine(out_, {{"event", "progress"},
                     {"percent", event.pos},
                     {"record", recordsDone_},
                     {"bytes", bytesDone_},
                     {"device", device_}});
}

void JsonOutput::Stage(UpdateStage stage) {
    human_.Stage(stage);
    MutexLock lock(mutex_);
    if (stage == UpdateStage::Downloading) {
        recordsDone_ = 0;
        bytesDone_ = 0;
        // Back to -1, so that the first position of the new download is written even if it equals
        // the last one of the download before.
        lastPercent_ = -1;
    }
    WriteLine(out_, {{"event", "state"}, {"state", StageName(stage)}, {"device", device_}});
}

void JsonOutput::Record(const RecordAttempt& record) {
    MutexLock lock(mutex_);
    // The counts are kept before records_ is looked at, because progress events need them even
    // when record events are off. They are set, not added to, so a repeated record is not counted
    // twice: offset 512 and size 256 give 768 bytes.
    if (record.answered && record.status == kStatusAccepted) {
        recordsDone_ = record.number;
        bytesDone_ = record.offset + record.size;
    }
    if (!records_) {
        return;
    }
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
    // A note goes out as a "log" event, so scripts that follow the log see it too. It brings no
    // time of its own, hence the current one.
    WriteLine(out_, {{"event", "log"},
                     {"text", text},
                     {"time", TimeText(platform::LocalTimeNow())},
                     {"device", device_}});
}

void JsonOutput::Finish(const RunResult& result) {
    human_.Finish(result);
    MutexLock lock(mutex_);
    WriteLine(out_, {{"event", "result"},
                     {"outcome", result.outcome},
                     {"exit_code", result.exitCode},
                     {"device", device_},
                     {"duration", result.duration.count()},
                     {"version", result.version ? nlohmann::json(*result.version) : nullptr},
                     {"loader_version",
                      result.loaderVersion ? nlohmann::json(*result.loaderVersion) : nullptr}});
}

}  // namespace verdanthos::cli
