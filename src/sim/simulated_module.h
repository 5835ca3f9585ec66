// The simulated sound module: running firmware, restart, loader and flash memory.
//
// It speaks only in reports (Windows layout: byte 0 is the report ID 0, then 64 data
// bytes); whatever hosts it (a bus, a kernel device) moves the reports and keeps time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "sim/fault_plan.h"
#include "update/report_frame.h"

namespace verdanthos::sim {

class SimulatedModule {
public:
    enum class Mode { Firmware, Loader };

    struct Response {
        std::optional<Report> reply;         // nullopt: the module stays silent
        std::chrono::microseconds delay{0};  // how long after the request the reply is due
        bool restart = false;  // after replying, leave the bus; back in the loader after
                               // plan().restartDelay (the host calls EnterLoader then)
        // For a data frame: which record it belonged to, for ReplyCameLate.
        std::optional<std::uint32_t> record;
        bool unplug = false;  // leave the bus for good, unanswered (plan().unplugAtDataFrame)
        // Reports nobody waits for, each due this long after the request: a reply sent
        // twice, or a report that answers nothing.
        struct Extra {
            Report report;
            std::chrono::microseconds delay{0};
        };
        std::vector<Extra> extras;
    };

    explicit SimulatedModule(FaultPlan plan = {});
    ~SimulatedModule();
    SimulatedModule(const SimulatedModule&) = delete;
    SimulatedModule& operator=(const SimulatedModule&) = delete;

    // What the module keeps across a power cycle: its flash and whether it starts in its
    // loader.
    struct KeptState {
        Mode mode = Mode::Firmware;
        std::vector<std::uint8_t> flash;
    };
    // Keeps the module's state in the file at path (module_state_file.h) from now on,
    // starting from kept, an earlier run's, when given: written at once, whenever the mode
    // changes or the loader erases, and when the module goes. A restart under way counts as
    // the loader it ends in. Not thread-safe against traffic: before the module is on a bus.
    // False, with error, when the file cannot be written.
    bool KeepStateIn(const std::string& path, const std::optional<KeptState>& kept,
                     std::string& error);

    // One output report from the host. Thread-safe.
    Response HandleOutputReport(const Report& report);

    // Whatever hosts the module tells it that the reply to a frame of that record reached
    // the host too late for it to trust: the host will send the record again, and the
    // loader then rewrites it in place rather than writing it twice. (The loader cannot
    // see the host's clock; its host can.) Thread-safe.
    void ReplyCameLate(std::uint32_t record);
    // How long the host waits for a reply; replies later than this count as late.
    void SetHostReplyDeadline(std::chrono::microseconds deadline);
    std::chrono::microseconds HostReplyDeadline() const;

    // The restart has finished: the module now runs its loader.
    void EnterLoader();

    Mode mode() const;
    const FaultPlan& plan() const { return plan_; }

    // Records written so far, laid end to end exactly as received: compare with the image.
    // The loader erases flash when it accepts "enter update", so each download starts clean.
    std::vector<std::uint8_t> Flash() const;

    std::uint32_t DataFramesReceived() const;  // by the loader, over the module's life
    std::uint32_t RecordsWritten() const;      // records now in flash (a resend overwrites)
    std::uint32_t VersionQueries() const;

private:
    Response HandleCommand(const Report& report) REQUIRES(mutex_);
    Response HandleDataFrame(const Report& report) REQUIRES(mutex_);
    std::optional<std::uint8_t> TakeDataFrame(const Report& report, bool& wrote) REQUIRES(mutex_);
    std::optional<std::uint8_t> CompleteRecord(const std::vector<std::uint8_t>& record, bool& wrote)
        REQUIRES(mutex_);
    void AppendRecord(const std::vector<std::uint8_t>& record) REQUIRES(mutex_);
    // Writes the state to the kept file, if any; the loader a restart ends in counts.
    void SaveState() REQUIRES(mutex_);

    const FaultPlan plan_;
    mutable Mutex mutex_;
    Mode mode_ GUARDED_BY(mutex_);
    std::vector<std::uint8_t> flash_ GUARDED_BY(mutex_);
    // Frames of the record being reassembled.
    std::vector<std::uint8_t> pendingRecord_ GUARDED_BY(mutex_);
    // Where the last written record begins in flash_.
    std::size_t lastRecordStart_ GUARDED_BY(mutex_) = 0;
    // A reply of the last written record was dropped or late.
    bool lastReplyLost_ GUARDED_BY(mutex_) = false;
    bool recordInDoubt_ GUARDED_BY(mutex_) = false;  // the same, for the record being reassembled
    // This download sent a report nobody waited for (Response::extras): from then on the
    // host may doubt any verdict, so a record like the last one written is its resend.
    bool sentExtra_ GUARDED_BY(mutex_) = false;
    // Records in flash, also the index of the record being assembled.
    std::uint32_t recordsInFlash_ GUARDED_BY(mutex_) = 0;
    std::map<std::uint32_t, std::size_t> answersUsed_ GUARDED_BY(mutex_);
    std::uint32_t dataFrames_ GUARDED_BY(mutex_) = 0;
    std::uint32_t versionQueries_ GUARDED_BY(mutex_) = 0;
    // Records completed (written or refused) over the loader's life: the one being
    // assembled has this number.
    std::uint32_t recordSerial_ GUARDED_BY(mutex_) = 0;
    std::uint32_t lastWrittenSerial_ GUARDED_BY(mutex_) = 0;
    std::chrono::microseconds hostDeadline_ GUARDED_BY(mutex_);
    std::string statePath_ GUARDED_BY(mutex_);    // empty: kept nowhere
    bool restarting_ GUARDED_BY(mutex_) = false;  // told the host it restarts into its loader
};

}  // namespace verdanthos::sim
