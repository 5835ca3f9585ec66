// The whole update, from the chosen file to the last status byte.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "update/ports.h"
#include "update/update_file.h"

namespace verdanthos {

// The file the user chose; empty until Open.
struct UpdateChoice {
    std::string g_strUpdatePath;      // the whole path, for opening it
    std::string g_strUpdateFileName;  // its name alone, which must follow the naming rule
};

inline constexpr int kRejectionLimit = 5;  // failed attempts in a row ended by a rejection
inline constexpr int kSilenceLimit = 20;   // failed attempts in a row ended by a silence

// How an attempt ended, for front-ends that report more than the log (exit codes).
enum class UpdateOutcome {
    NoFileChosen,
    FileRefused,  // cannot open, wrong name or a bad record
    NoDevice,
    NoResponse,       // no answer to the version query or to "enter update"
    OpenRefused,      // the answer to "enter update" was neither expected echo
    AwaitingRestart,  // the firmware restarts into its loader; a scan resumes the update
    Completed,        // every record accepted
    DeviceCompleted,  // the device declared the update complete (0x77)
    Rejected,         // too many rejections in a row
    NotResponding,    // too many silences in a row, or the device left
    Interrupted,      // a stop was asked for: the attempt ended between two records
    Busy,             // another update holds the module: nothing was sent
};

// Where an update stands, for front-ends that show more than the log.
enum class UpdateStage {
    Scanning,         // the attempt looks for the device itself
    AwaitingRestart,  // the firmware restarts into its loader
    Resuming,         // the loader arrived: the attempt starts again (told by the session)
    Downloading,      // the records go out
};

// One record's exchange as it ended.
struct RecordAttempt {
    std::uint32_t number = 0;  // 1 for the image's first record
    std::uint32_t offset = 0;  // where it starts in the image
    std::uint32_t size = 0;    // its bytes, length and checksum included
    int attempt = 1;           // 1 for its first sending
    bool answered = false;     // a reply in step carried a verdict
    std::uint8_t status = 0;   // the verdict, when answered
};

class UpdateProcedure {
public:
    UpdateProcedure(const UpdateChoice& choice, UpdateFileOpener& files, LinkPort& link,
                    ReportWriter& writer, DeviceControl& device, LogSink& log,
                    ProgressView& progress)
        : choice_(choice),
          files_(files),
          link_(link),
          writer_(writer),
          device_(device),
          log_(log),
          progress_(progress) {}

    // Runs one update attempt to its end; every result is a log line.
    void OnUpdate();

    // Called at the end of every attempt, a resumed one inside a scan included.
    std::function<void(UpdateOutcome)> onFinished;
    // Called when the attempt reaches a stage it drives itself.
    std::function<void(UpdateStage)> onStage;
    // Called after each record's exchange, whatever its verdict.
    std::function<void(const RecordAttempt&)> onRecord;
    // Asked before the handshake and before each record: true ends the attempt there
    // (the record under way is finished first), the device closed, with nothing logged.
    std::function<bool()> stopRequested;

private:
    UpdateOutcome Attempt();
    std::optional<UpdateOutcome> RunHandshake();  // nullopt: go on to the download
    UpdateOutcome Download(const UpdateImage& image);
    // No report is still coming that could have been the answer the last verdict was taken
    // from: the link stays quiet after the last record for twice its slowest reply when
    // every exchange was in step, else for a reply deadline.
    bool EndsQuietly();
    void Log(std::string_view text) { log_.AppendLog(text, 1, 1); }
    bool Stopping() const { return stopRequested && stopRequested(); }
    void Stage(UpdateStage stage) const {
        if (onStage) {
            onStage(stage);
        }
    }

    const UpdateChoice& choice_;
    UpdateFileOpener& files_;
    LinkPort& link_;
    ReportWriter& writer_;
    DeviceControl& device_;
    LogSink& log_;
    ProgressView& progress_;
};

}  // namespace verdanthos
