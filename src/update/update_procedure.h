// The whole update, from the chosen file to the last status byte.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "update/ports.h"
#include "update/update_events.h"
#include "update/update_file.h"

namespace verdanthos {

// The file the user chose; empty until Open.
struct UpdateChoice {
    std::string g_strUpdatePath;      // the whole path, for opening it
    std::string g_strUpdateFileName;  // its name alone, which must follow the naming rule
};

inline constexpr int kRejectionLimit = 5;  // failed attempts in a row ended by a rejection
inline constexpr int kSilenceLimit = 20;   // failed attempts in a row ended by a silence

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

    // Runs one update attempt to its end; every result is a log line. resumed: the scan
    // found the module back in its loader after the restart it was sent into.
    void OnUpdate(bool resumed = false);

    // Hears the attempt's stages, records, progress, version answer and end (UpdateEnd,
    // last), as they happen; nothing when null.
    UpdateObserver* observer = nullptr;
    // Asked before the handshake and before each record: true ends the attempt there
    // (the record under way is finished first), the device closed, with nothing logged.
    std::function<bool()> stopRequested;

private:
    UpdateEnd Attempt();
    std::optional<UpdateEnd> RunHandshake();  // nullopt: go on to the download
    UpdateEnd Download(const UpdateImage& image);
    // No report is still coming that could have been the answer the last verdict was taken
    // from: the link stays quiet after the last record for twice its slowest reply when
    // every exchange was in step, else for a reply deadline.
    bool EndsQuietly();
    void Log(std::string_view text) { log_.AppendLog(text, 1, 1); }
    bool Stopping() const { return stopRequested && stopRequested(); }
    void Tell(const UpdateEvent& event) const {
        if (observer != nullptr) {
            observer->OnEvent(event);
        }
    }

    const UpdateChoice& choice_;
    UpdateFileOpener& files_;
    LinkPort& link_;
    ReportWriter& writer_;
    DeviceControl& device_;
    LogSink& log_;
    ProgressView& progress_;
    bool resumed_ = false;  // the attempt under way follows the restart into the loader
};

}  // namespace verdanthos
