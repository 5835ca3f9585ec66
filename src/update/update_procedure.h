// The whole update, from the chosen file to the last status byte.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "update/ports.h"
#include "update/update_file.h"

namespace verdanthos {

// The file the user chose; empty until Open.
struct UpdateChoice {
    std::string g_strUpdatePath;
    std::string g_strUpdateFileName;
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

private:
    UpdateOutcome Attempt();
    std::optional<UpdateOutcome> RunHandshake();  // nullopt: go on to the download
    UpdateOutcome Download(const UpdateImage& image);
    // The link stays quiet for a reply deadline after the last record: no report is still
    // coming that could have been the answer the last verdict was taken from.
    bool EndsQuietly();
    void Log(std::string_view text) { log_.AppendLog(text, 1, 1); }

    const UpdateChoice& choice_;
    UpdateFileOpener& files_;
    LinkPort& link_;
    ReportWriter& writer_;
    DeviceControl& device_;
    LogSink& log_;
    ProgressView& progress_;
};

}  // namespace verdanthos
