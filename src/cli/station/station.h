// A station: every matching module present at start and every one plugged in later is
// updated once per plug, several at once, each on a run of its own, until the user stops it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "bus/hid_bus.h"
#include "cli/station/module_runner.h"
#include "cli/station/station_report.h"
#include "cli/station/station_view.h"
#include "cli/stop_request.h"
#include "platform/sha256.h"

namespace verdanthos::cli {

struct StationRequest {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string path;      // the update file, as the runs open it
    std::string fileName;  // its name, for the name rule
    std::chrono::milliseconds restartTimeout{30000};
    bool oncePerSerial = false;       // a serial updated once in the station's life is skipped
    platform::Sha256Digest digest{};  // the update file's when the station started
    // With oncePerSerial: serials updated with this file before the station started (as
    // its report says).
    std::set<std::string> updatedSerials;
};

// The update file's bytes now, or nothing when it cannot be read.
std::optional<std::string> ReadStationFile(const std::string& path);

class Station {
public:
    // report: where each finished run is recorded, if anywhere.
    Station(link::HidBus& bus, ModuleRunner& runner, StationRequest request, StationView& view,
            StationReport* report);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Runs until drain was raised and every run under way has ended; raising now as well
    // interrupts them. Gives the station's exit code (see StationSummary::rule).
    int Run(StopRequest& drain, StopRequest& now);

private:
    struct Port {
        std::string identity;            // as the bus lists it
        std::unique_ptr<ModuleRun> run;  // the run under way, if any
        std::string startNode;           // where the last run found it
        bool handled = false;            // this plug has had its run (or its refusal)
    };

    void Consider(const std::string& identity);
    void Ended(const ModuleRunResult& result);
    void Record(const ModuleRunResult& result);
    ModuleRunResult Refusal(const ModuleRunRequest& request) const;
    std::size_t UnderWay() const;
    StationSummary Summary() const;

    link::HidBus& bus_;
    ModuleRunner& runner_;
    const StationRequest request_;
    StationView& view_;
    StationReport* const report_;
    std::string sha256_;

    Mutex mutex_;
    CondVar changed_{mutex_};
    // What the bus and the runs said, in the order they said it: a removal and an arrival
    // during a run's restart come before its result, a plug back after it.
    struct Said {
        std::optional<link::DeviceEvent> event;
        std::optional<ModuleRunResult> result;
    };
    std::deque<Said> said_ GUARDED_BY(mutex_);
    bool drain_ GUARDED_BY(mutex_) = false;
    bool now_ GUARDED_BY(mutex_) = false;

    // The station's thread only. Keyed by link::IdentityKey.
    std::map<std::string, Port> ports_;
    std::vector<ModuleRunResult> results_;  // in the order the runs ended
    std::set<std::string> updatedSerials_;
    bool draining_ = false;
    bool interrupting_ = false;
    bool fileChangedSaid_ = false;
    bool reportFailureSaid_ = false;
};

}  // namespace verdanthos::cli
