// The run as JSON lines on one stream (one object per line, for scripts), with the text
// for people passed on to another output.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "base/mutex.h"
#include "cli/run_output.h"

namespace verdanthos::cli {

class JsonOutput : public RunOutput {
public:
    // device names the module in every event; records: one "record" event per exchange.
    JsonOutput(std::ostream& out, RunOutput& human, std::string device, bool records)
        : out_(out), human_(human), device_(std::move(device)), records_(records) {}

    void Log(const session::LogEvent& event) override;
    void Progress(const session::ProgressEvent& event) override;
    void Advance(const ProgressReport& report) override;
    void Stage(UpdateStage stage) override;
    void Record(const RecordAttempt& record) override;
    void Message(std::string_view text) override;
    void Version(std::string_view text, bool loader) override;
    void Note(std::string_view text) override;
    void Closing(std::string_view text) override { human_.Closing(text); }
    void Finish(const RunResult& result) override;

private:
    Mutex mutex_;  // one line at a time on out_, and the counts below
    std::ostream& out_;
    RunOutput& human_;
    const std::string device_;
    const bool records_;
    int lastPercent_ GUARDED_BY(mutex_) = -1;  // of the last progress line: each says more
};

// The word for a stage in the "state" event.
const char* StageName(UpdateStage stage);

// A moment as ISO 8601 in UTC, to the millisecond: "2027-01-03T14:12:11.123Z".
std::string IsoTime(std::chrono::system_clock::time_point when);

}  // namespace verdanthos::cli
