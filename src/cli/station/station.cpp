#include "cli/station/station.h"

#include <algorithm>

#include "cli/exit_codes.h"
#include "link/device_connection.h"
#include "platform/platform.h"

namespace verdanthos::cli {
namespace {

// An update file is text of a few hundred kilobytes; this is no update file.
constexpr std::size_t kMaxStationFileBytes = 64 * 1024 * 1024;

bool Updated(const ModuleRunResult& result) {
    return result.exitCode == kExitOk;
}

}  // namespace

std::optional<std::string> ReadStationFile(const std::string& path) {
    std::string error;
    return platform::ReadRegularFile(path, kMaxStationFileBytes, error);
}

Station::Station(link::HidBus& bus, ModuleRunner& runner, StationRequest request, StationView& view,
                 StationReport* report)
    : bus_(bus),
      runner_(runner),
      request_(std::move(request)),
      view_(view),
      report_(report),
      sha256_(platform::Sha256Hex(request_.digest)),
      updatedSerials_(request_.updatedSerials) {}

Station::~Station() {
    // Every run ends before the station goes: they call back into it.
    for (auto& [identity, port] : ports_) {
        if (port.run) {
            port.run->Interrupt();
        }
    }
    for (auto& [identity, port] : ports_) {
        port.run.reset();
    }
}

std::size_t Station::UnderWay() const {
    return static_cast<std::size_t>(
        std::count_if(ports_.begin(), ports_.end(),
                      [](const auto& entry) { return entry.second.run != nullptr; }));
}

// A module is there: updated unless this plug has had its run already.
void Station::Consider(const std::string& identity) {
    // As the bus lists it: an arrival may name it in another case (Windows).
    const std::string key = link::IdentityKey(identity);
    ModuleRunRequest run;
    for (const auto& info : bus_.Enumerate()) {
        if (link::IdentityKey(info.identity) == key && info.vendorId == request_.vendorId &&
            info.productId == request_.productId) {
            run = {info.identity,      info.path,     info.serial,       request_.vendorId,
                   request_.productId, request_.path, request_.fileName, request_.restartTimeout};
            break;
        }
    }
    if (run.identity.empty()) {
        return;  // gone again, or another device
    }
    Port& port = ports_[key];
    if (port.run || port.handled || draining_) {
        return;  // its run's own restart, a module that stays plugged, or no new runs
    }
    port.handled = true;
    port.identity = run.identity;
    port.startNode = run.node;
    if (request_.oncePerSerial && !run.serial.empty() && updatedSerials_.count(run.serial) > 0) {
        view_.Skipped(run.identity, run.serial);
        return;
    }
    // Every run reads the file afresh; one that is not the file checked at start is no
    // update of this station: refused before anything is sent.
    const std::optional<std::string> bytes = ReadStationFile(request_.path);
    const std::optional<platform::Sha256Digest> digest =
        bytes ? platform::Sha256(*bytes) : std::nullopt;
    if (!digest || *digest != request_.digest) {
        if (!fileChangedSaid_) {
            fileChangedSaid_ = true;
            view_.FileChanged(request_.fileName);
        }
        Ended(Refusal(run));
        return;
    }
    view_.RunStarted(run);
    ModuleRunEvents events;
    events.progress = [this, shown = run.identity](int percent) { view_.Progress(shown, percent); };
    events.finished = [this](const ModuleRunResult& result) {
        MutexLock lock(mutex_);
        said_.push_back({std::nullopt, result});
        changed_.SignalAll();
    };
    port.run = runner_.Start(run, std::move(events));
}

ModuleRunResult Station::Refusal(const ModuleRunRequest& request) const {
    ModuleRunResult result;
    result.outcome = UpdateOutcome::FileRefused;
    result.exitCode = kExitFileRefused;
    result.outcomeName = ExitName(kExitFileRefused);
    result.reason = kReasonFileChanged;
    result.detail = "the update file " + request_.fileName +
                    " changed since the station started: nothing was sent; start a new "
                    "station for a new file";
    result.identity = request.identity;
    result.node = request.node;
    result.serial = request.serial;
    return result;
}

void Station::Record(const ModuleRunResult& result) {
    results_.push_back(result);
    if (Updated(result) && !result.serial.empty()) {
        updatedSerials_.insert(result.serial);
    }
    if (report_ != nullptr && !report_->Append(result, IsoTimeNow()) && !reportFailureSaid_) {
        reportFailureSaid_ = true;
        view_.ReportFailed(report_->path(), report_->WriteError().value_or(""));
    }
    view_.RunEnded(result);
}

void Station::Ended(const ModuleRunResult& result) {
    Record(result);
    const std::string key = link::IdentityKey(result.identity);
    auto it = ports_.find(key);
    if (it == ports_.end()) {
        return;
    }
    Port& port = it->second;
    port.run.reset();  // its thread has returned from its last call, or is about to
    // Still where the run left it: this plug has had its run. Gone: the next arrival is a
    // new plug. Somewhere new, or there again after it left (a node that names the port, as
    // on Windows, is the same after a plug back): it was plugged back while its run ended.
    std::string nodeNow;
    for (const auto& info : bus_.Enumerate()) {
        if (link::IdentityKey(info.identity) == key) {
            nodeNow = info.path;
            break;
        }
    }
    if (nodeNow.empty()) {
        port.handled = false;
    } else if (result.reason == "module_left" ||
               (nodeNow != result.node && nodeNow != port.startNode)) {
        port.handled = false;
        Consider(result.identity);
    }
}

StationSummary Station::Summary() const {
    StationSummary summary;
    summary.runs = results_.size();
    const ModuleRunResult* first = nullptr;
    for (const ModuleRunResult& result : results_) {
        if (Updated(result)) {
            ++summary.updated;
            continue;
        }
        if (result.exitCode == kExitInterrupted) {
            ++summary.interrupted;
        }
        if (first == nullptr) {
            first = &result;
        }
    }
    // 0 when every run ended updated; else an interrupt wins; else the first run that was
    // not updated, in the order the runs ended, gives its code.
    if (first == nullptr) {
        summary.exitCode = kExitOk;
        summary.rule = results_.empty() ? "exit 0: no module was updated, and none failed"
                                        : "exit 0: every run ended updated";
    } else if (summary.interrupted > 0) {
        summary.exitCode = kExitInterrupted;
        summary.rule = "exit 130: a run was interrupted";
    } else {
        summary.exitCode = first->exitCode;
        summary.rule = "exit " + std::to_string(first->exitCode) + ": the first run not updated (" +
                       first->identity + ", " + first->reason + ") gives its code";
    }
    return summary;
}

int Station::Run(StopRequest& drain, StopRequest& now) {
    view_.Checked(request_.fileName, sha256_);
    // Heard before the modules present are listed: an arrival in between is not lost.
    link::Subscription subscription = bus_.Subscribe([this](const link::DeviceEvent& event) {
        MutexLock lock(mutex_);
        said_.push_back({event, std::nullopt});
        changed_.SignalAll();
    });
    drain.Listen([this] {
        MutexLock lock(mutex_);
        drain_ = true;
        changed_.SignalAll();
    });
    now.Listen([this] {
        MutexLock lock(mutex_);
        drain_ = now_ = true;
        changed_.SignalAll();
    });
    {
        // Stopped before it began: nothing starts.
        MutexLock lock(mutex_);
        draining_ = drain_;
        interrupting_ = now_;
    }
    if (draining_) {
        view_.Draining(0);
    }
    std::vector<std::string> present;
    for (const auto& info : bus_.Enumerate()) {
        if (info.vendorId == request_.vendorId && info.productId == request_.productId &&
            std::find(present.begin(), present.end(), link::IdentityKey(info.identity)) ==
                present.end()) {
            present.push_back(link::IdentityKey(info.identity));
        }
    }
    for (const std::string& identity : present) {
        Consider(identity);
    }

    while (true) {
        std::deque<Said> said;
        bool draining = false;
        bool stopNow = false;
        {
            MutexLock lock(mutex_);
            // Nothing to do until the bus, a run or the user says something.
            while (said_.empty() && drain_ == draining_ && now_ == interrupting_) {
                changed_.Wait();
            }
            said.swap(said_);
            draining = drain_;
            stopNow = now_;
        }
        if (draining && !draining_) {
            draining_ = true;
            view_.Draining(UnderWay());
        }
        if (stopNow && !interrupting_) {
            interrupting_ = true;
            view_.Interrupting(UnderWay());
            for (auto& [identity, port] : ports_) {
                if (port.run) {
                    port.run->Interrupt();
                }
            }
        }
        for (const Said& item : said) {
            if (item.result) {
                Ended(*item.result);
            } else if (item.event->kind == link::DeviceEvent::Kind::Arrival) {
                Consider(item.event->identity);
            } else if (auto it = ports_.find(link::IdentityKey(item.event->identity));
                       it != ports_.end() && !it->second.run) {
                it->second.handled = false;
                view_.Left(it->second.identity);
            }
        }
        if (draining_ && UnderWay() == 0) {
            break;
        }
    }
    drain.Listen({});
    now.Listen({});
    subscription.Reset();
    const StationSummary summary = Summary();
    view_.Finished(summary);
    return summary.exitCode;
}

}  // namespace verdanthos::cli
