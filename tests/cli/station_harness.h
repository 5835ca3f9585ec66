// A station on a simulated bus, run on a thread of its own, with a view that keeps every
// fact it was told so that a test can wait for one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "bus/forwarding_bus.h"
#include "cli/station/session_module_runner.h"
#include "cli/station/station.h"
#include "cli/station/station_json.h"
#include "cli/station/station_text.h"
#include "platform/sha256.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace verdanthos::test {

// Lets a test drive a whole update station in-process, from plugging in simulated modules to
// reading the station's exit code. Bus events and device traffic pass from the simulated bus
// through an echoing wrapper to the station and its runner, and the station's news goes to a
// recording view and a text view. A test adds modules, starts the station, polls the recorded
// facts while it runs, then finishes or joins it. The station writes on its own threads while the
// test reads, so recorded facts sit behind one mutex, while the text output is readable only after
// the join.
inline constexpr std::uint16_t kStationVid = 0xF0E1;
inline constexpr std::uint16_t kStationPid = 0x5A01;

// The getters return copies made under the lock, so a polling test holds no reference into a
// vector that the station may be growing at that moment.
class RecordingView : public cli::StationView {
public:
    void Checked(const std::string&, const std::string&) override {}
    void RunStarted(const cli::ModuleRunRequest& request) override {
        MutexLock lock(mutex_);
        started_.push_back(request);
    }
    void Progress(const std::string& identity, int percent) override {
        MutexLock lock(mutex_);
        // A report of 0 % is dropped, so an entry here means the download has really advanced.
        // Each later report adds the identity again: reports of 0, 10 and 20 for one module make
        // Moving return 2.
        if (percent > 0) {
            moving_.push_back(identity);
        }
    }
    void RunEnded(const cli::ModuleRunResult& result) override {
        MutexLock lock(mutex_);
        results_.push_back(result);
    }
    void Left(const std::string& identity) override {
        MutexLock lock(mutex_);
        left_.push_back(identity);
    }
    void Skipped(const std::string& identity, const std::string&) override {
        MutexLock lock(mutex_);
        skipped_.push_back(identity);
    }
    void ReportFailed(const std::string&, const std::string&) override {}
    void FileChanged(const std::string&) override {
        MutexLock lock(mutex_);
        ++fileChanged_;
    }
    void Draining(std::size_t underWay) override {
        MutexLock lock(mutex_);
        drainingUnderWay_ = static_cast<int>(underWay);
    }
    void Interrupting(std::size_t underWay) override {
        MutexLock lock(mutex_);
        interruptingUnderWay_ = static_cast<int>(underWay);
    }
    void Finished(const cli::StationSummary& summary) override {
        MutexLock lock(mutex_);
        summary_ = summary;
    }

    std::vector<cli::ModuleRunRequest> Started() const {
        MutexLock lock(mutex_);
        return started_;
    }
    std::vector<cli::ModuleRunResult> Results() const {
        MutexLock lock(mutex_);
        return results_;
    }
    std::size_t Moving(const std::string& identity) const {
        MutexLock lock(mutex_);
        return static_cast<std::size_t>(std::count(moving_.begin(), moving_.end(), identity));
    }
    std::size_t LeftCount() const {
        MutexLock lock(mutex_);
        return left_.size();
    }
    std::size_t SkippedCount() const {
        MutexLock lock(mutex_);
        return skipped_.size();
    }
    int FileChangedCount() const {
        MutexLock lock(mutex_);
        return fileChanged_;
    }
    int DrainingUnderWay() const {
        MutexLock lock(mutex_);
        return drainingUnderWay_;
    }
    int InterruptingUnderWay() const {
        MutexLock lock(mutex_);
        return interruptingUnderWay_;
    }
    cli::StationSummary Summary() const {
        MutexLock lock(mutex_);
        return summary_;
    }

private:
    mutable Mutex mutex_;
    std::vector<cli::ModuleRunRequest> started_ GUARDED_BY(mutex_);
    std::vector<std::string> moving_ GUARDED_BY(mutex_);
    std::vector<cli::ModuleRunResult> results_ GUARDED_BY(mutex_);
    std::vector<std::string> left_ GUARDED_BY(mutex_);
    std::vector<std::string> skipped_ GUARDED_BY(mutex_);
    int fileChanged_ GUARDED_BY(mutex_) = 0;
    // -1 means the station has not said it yet, which a test can tell from 0, said with no update
    // under way. The same holds for the interrupting count below.
    int drainingUnderWay_ GUARDED_BY(mutex_) = -1;
    int interruptingUnderWay_ GUARDED_BY(mutex_) = -1;
    cli::StationSummary summary_ GUARDED_BY(mutex_);
};

// Passes the bus through, and can tell every subscriber an event once more, as a backend
// that reports one device twice (an interface's node and its parent, say) does.
class EchoingBus : public link::ForwardingBus {
public:
    using ForwardingBus::ForwardingBus;

    // The handler is registered twice: in entries_ for Echo and with the inner bus for real
    // events. The returned subscription captures this bus by pointer, so it must be reset before
    // the bus goes.
    link::Subscription Subscribe(EventHandler handler) override {
        auto entry = std::make_shared<Entry>(handler);
        {
            MutexLock lock(mutex_);
            entries_.push_back(entry);
        }
        auto inner = std::make_shared<link::Subscription>(ForwardingBus::Subscribe(handler));
        return link::Subscription([this, entry, inner] {
            // The inner subscription ends first and outside the lock, so its cancelling never runs
            // with mutex_ held. Taking the lock afterwards waits for an Echo in progress, so once
            // the reset is over no echo reaches the handler.
            inner->Reset();
            MutexLock lock(mutex_);
            entry->live = false;
        });
    }

    // Only the subscribers hear this; the simulated bus keeps its state. Handlers run with mutex_
    // held, so a handler must not subscribe to this bus or reset its subscription from inside the
    // call.
    void Echo(const link::DeviceEvent& event) {
        MutexLock lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry->live) {
                entry->handler(event);
            }
        }
    }

private:
    struct Entry {
        explicit Entry(EventHandler h) : handler(std::move(h)) {}
        EventHandler handler;
        bool live = true;
    };
    Mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_ GUARDED_BY(mutex_);
};

// The modules, their bus, the update file and the station, in the order they must go.
class StationHarness {
public:
    explicit StationHarness(std::vector<std::uint8_t> image = sim::MakeImageOfSize(3000, 300))
        : image_(std::move(image)),
          path_(dir_.Write("Verdanthos_fw.led", sim::ToUpdateText(image_))) {}
    // Matters when a test leaves early, say on a failed ASSERT: destroying a thread that is still
    // joinable would terminate the process. After Finish or Join there is nothing left to do.
    ~StationHarness() {
        if (thread_.joinable()) {
            now_.Raise();
            thread_.join();
        }
    }

    // A module on a port of its own, plugged in at start or not.
    sim::SimulatedModule& AddModule(const std::string& port, sim::FaultPlan plan = Quick(),
                                    bool present = true) {
        // Held by pointer so that the reference given to the bus and to the caller stays valid
        // when the vector grows.
        modules_.push_back(std::make_unique<sim::SimulatedModule>(std::move(plan)));
        bus_.AddModule(port, kStationVid, kStationPid, *modules_.back(), present);
        bus_.SetSerials(port, "SN-" + port, "SN-" + port);
        return *modules_.back();
    }
    static sim::FaultPlan Quick() {
        sim::FaultPlan plan;
        plan.restartDelay = std::chrono::milliseconds(20);
        return plan;
    }

    // Starts the station; report: where its record goes, if anywhere.
    void Start(bool oncePerSerial = false, const std::string& reportPath = {},
               std::set<std::string> seeded = {}) {
        const auto bytes = cli::ReadStationFile(path_);
        // The digest is fixed here, before the station runs; a test that rewrites the file later
        // leaves the station with the digest of the old bytes. It goes to the report's facts as
        // hex and to the request raw.
        const auto digest = platform::Sha256(*bytes);
        facts_ = {"Verdanthos_fw.led", platform::Sha256Hex(*digest), "test", "host"};
        if (!reportPath.empty()) {
            std::string error;
            report_ = cli::StationReport::Open(reportPath, {path_}, facts_, error);
        }
        // The station and its runner both get echo_, not bus_, or Echo would reach nobody. Without
        // a report path report_ stays null, and the station is given a null report.
        station_ = std::make_unique<cli::Station>(
            echo_, runner_,
            cli::StationRequest{kStationVid, kStationPid, path_, "Verdanthos_fw.led",
                                std::chrono::seconds(10), oncePerSerial, *digest, seeded},
            views_, report_.get());
        thread_ = std::thread([this] {
            // The code is stored before done_ is set, so whoever sees done_ true finds the code in
            // place.
            code_ = station_->Run(drain_, now_);
            done_ = true;
        });
    }

    // The first interrupt, then the station's end; gives its code. A station that does not
    // end in time is interrupted outright, and the test fails.
    int Finish() {
        drain_.Raise();
        return Join();
    }
    // Raises nothing until the first 30 s have passed, so a test that calls this without Finish
    // raises drain() or now() itself beforehand.
    int Join() {
        if (!Eventually([&] { return done_.load(); }, std::chrono::seconds(30))) {
            ADD_FAILURE() << "the station did not end after the first interrupt";
            now_.Raise();
            if (!Eventually([&] { return done_.load(); }, std::chrono::seconds(30))) {
                std::abort();  // a hang would hold every other test
            }
        }
        thread_.join();
        return code_;
    }

    // True as soon as at least count runs have ended, so further results do no harm; false when
    // the wait runs out.
    bool WaitResults(std::size_t count) {
        return Eventually([&] { return view_.Results().size() >= count; });
    }

    sim::SimulatedBus& bus() { return bus_; }
    EchoingBus& echo() { return echo_; }
    RecordingView& view() { return view_; }
    // No lock guards text_, so reading it while the station may still write would be a data race.
    std::string Text() const { return text_.str(); }  // after Finish
    const std::vector<std::uint8_t>& image() const { return image_; }
    const std::string& path() const { return path_; }
    const TempDir& dir() const { return dir_; }
    cli::StopRequest& drain() { return drain_; }
    cli::StopRequest& now() { return now_; }
    const cli::StationFacts& facts() const { return facts_; }

private:
    // Members are built in this order and destroyed in reverse: path_ needs dir_ and image_, and
    // the station, declared after all it refers to, goes before them.
    TempDir dir_;
    const std::vector<std::uint8_t> image_;
    const std::string path_;
    std::vector<std::unique_ptr<sim::SimulatedModule>> modules_;
    sim::SimulatedBus bus_;  // after the modules: goes first
    EchoingBus echo_{bus_};
    cli::SessionModuleRunner runner_{echo_};
    RecordingView view_;
    std::ostringstream text_;
    cli::StationText textView_{text_, false, 0};
    cli::StationViews views_{{&view_, &textView_}};
    cli::StationFacts facts_;
    std::unique_ptr<cli::StationReport> report_;
    cli::StopRequest drain_;
    cli::StopRequest now_;
    std::unique_ptr<cli::Station> station_;
    std::atomic<bool> done_{false};
    int code_ = -1;
    std::thread thread_;
};

}  // namespace verdanthos::test
