// One module's run from its first command to its result, on the simulated module: the
// restart wait decided in one place, an interrupt that lets the record under way finish,
// and the core's typed events as they reach a front-end.
#include "session/update_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "bus/forwarding_bus.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;
constexpr const char* kPort = "usb-1";

// A bus in front of another that calls back on every data frame written, numbered from 1,
// before the module sees it.
class DataFrameBus : public link::ForwardingBus {
public:
    DataFrameBus(link::HidBus& inner, std::function<void(int frame)> onFrame)
        : ForwardingBus(inner), onFrame_(std::move(onFrame)) {}
    link::OpenResult Open(const std::string& path) override {
        return OpenWrapped<Device>(path, *this);
    }

private:
    class Device : public link::ForwardingDevice {
    public:
        Device(std::shared_ptr<link::HidDevice> inner, DataFrameBus& bus)
            : ForwardingDevice(std::move(inner)), bus_(bus) {}
        link::IoResult Write(const Report& report) override {
            if (report[1] == kFrameData) {
                bus_.onFrame_(++bus_.frames_);
            }
            return inner().Write(report);
        }

    private:
        DataFrameBus& bus_;
    };

    std::function<void(int)> onFrame_;
    std::atomic<int> frames_{0};
};

// Keeps every typed event a run tells.
class Heard : public session::UpdateRunListener {
public:
    void Event(const UpdateEvent& event) override {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    void Version(std::string_view text, bool loader) override {
        std::lock_guard lock(mutex_);
        versions_.emplace_back(std::string(text), loader);
    }
    template <typename T>
    std::vector<T> All() const {
        std::lock_guard lock(mutex_);
        std::vector<T> found;
        for (const UpdateEvent& event : events_) {
            if (const auto* item = std::get_if<T>(&event)) {
                found.push_back(*item);
            }
        }
        return found;
    }
    std::vector<std::pair<std::string, bool>> Versions() const {
        std::lock_guard lock(mutex_);
        return versions_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<UpdateEvent> events_;
    std::vector<std::pair<std::string, bool>> versions_;
};

struct Fixture {
    explicit Fixture(sim::FaultPlan plan, std::vector<std::uint32_t> records)
        : module(std::move(plan)), image(sim::MakeImage(records)) {
        bus.AddModule(kPort, kVid, kPid, module);
        path = dir.Write("Verdanthos_fw.led", sim::ToUpdateText(image));
    }
    session::UpdateRunRequest Request(std::chrono::milliseconds restartTimeout = 10s) const {
        return {kVid, kPid, "", path, "Verdanthos_fw.led", restartTimeout};
    }
    sim::SimulatedModule module;
    sim::SimulatedBus bus;
    std::vector<std::uint8_t> image;
    test::TempDir dir;
    std::string path;
};

// Once the restart timeout is taken, a loader that arrives later is sent nothing: the run
// says the module did not come back, and no loader version stands beside that.
TEST(UpdateRunTest, ALoaderAfterTheTimeoutIsSentNothing) {
    sim::FaultPlan plan;
    plan.restartDelay = 30ms;
    Fixture f(plan, {60, 60});
    Heard heard;
    auto run = std::make_unique<session::UpdateRun>(f.bus, f.Request(0ms), heard);
    run->Start();
    const session::UpdateRunResult result = run->Wait();
    EXPECT_EQ(result.outcome, UpdateOutcome::AwaitingRestart);
    EXPECT_EQ(result.restart, session::RestartState::TimedOut);
    EXPECT_FALSE(result.loaderVersion);
    const std::uint32_t queries = f.module.VersionQueries();
    // The loader arrives while the run's session still follows the bus, and then once more
    // (a replug): neither is asked anything.
    ASSERT_TRUE(test::Eventually([&] { return f.bus.Present(kPort); }));
    ASSERT_TRUE(f.bus.WaitEventsDelivered(5s));
    f.bus.Unplug(kPort);
    f.bus.Plug(kPort);
    ASSERT_TRUE(f.bus.WaitEventsDelivered(5s));
    run.reset();  // the arrivals queued before the session goes are handled first
    EXPECT_EQ(f.module.VersionQueries(), queries) << "the late loader was asked";
    EXPECT_EQ(f.module.DataFramesReceived(), 0u);
    EXPECT_NE(f.module.Flash(), f.image);
}

// A loader that arrives at the very moment the timeout passes: one rule, one outcome. Either
// it was back in time and is updated in full, or the timeout was taken and it is sent
// nothing; never a timeout beside a loader's version or a written image.
TEST(UpdateRunTest, ALoaderAtTheTimeoutGetsOneOutcome) {
    int back = 0;
    int timedOut = 0;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        sim::FaultPlan plan;
        plan.restartDelay = 30ms;
        Fixture f(plan, {60, 60});
        Heard heard;
        auto run = std::make_unique<session::UpdateRun>(f.bus, f.Request(30ms), heard);
        run->Start();
        const session::UpdateRunResult result = run->Wait();
        if (result.outcome == UpdateOutcome::Completed) {
            ++back;
            EXPECT_EQ(result.restart, session::RestartState::Back);
            EXPECT_TRUE(result.loaderVersion);
            EXPECT_EQ(f.module.Flash(), f.image);
            continue;
        }
        ++timedOut;
        EXPECT_EQ(result.outcome, UpdateOutcome::AwaitingRestart);
        EXPECT_EQ(result.restart, session::RestartState::TimedOut);
        EXPECT_FALSE(result.loaderVersion);
        ASSERT_TRUE(test::Eventually([&] { return f.bus.Present(kPort); }));
        ASSERT_TRUE(f.bus.WaitEventsDelivered(5s));
        run.reset();
        EXPECT_EQ(f.module.DataFramesReceived(), 0u) << "written after the timeout was taken";
    }
    EXPECT_EQ(back + timedOut, 20);
}

// A loader back in time is updated, and its outcome stands.
TEST(UpdateRunTest, ALoaderBackInTimeIsUpdated) {
    sim::FaultPlan plan;
    plan.restartDelay = 20ms;
    Fixture f(plan, {60, 60, 60});
    Heard heard;
    session::UpdateRun run(f.bus, f.Request(), heard);
    run.Start();
    const session::UpdateRunResult result = run.Wait();
    EXPECT_EQ(result.outcome, UpdateOutcome::Completed);
    EXPECT_EQ(result.restart, session::RestartState::Back);
    EXPECT_EQ(result.version, "Verdanthos_V1.00");
    EXPECT_EQ(result.loaderVersion, "Verdanthos_BL1.00");
    EXPECT_EQ(f.module.Flash(), f.image);
    EXPECT_EQ(result.identity, kPort);
    // Each kind of version said once, though the firmware is asked twice.
    EXPECT_EQ(heard.Versions(), (std::vector<std::pair<std::string, bool>>{
                                    {"Verdanthos_V1.00", false}, {"Verdanthos_BL1.00", true}}));
}

// An interrupt during a record lets it finish: during the last one, the update has
// succeeded; during an earlier one, the run stops after it and says the percent after it.
TEST(UpdateRunTest, AnInterruptLetsTheRecordUnderWayFinish) {
    struct Case {
        const char* name;
        int stopAtFrame;  // records of 2 frames each: frame 2k-1 starts record k
        UpdateOutcome outcome;
        int percent;
        std::uint32_t records;
    };
    const Case cases[] = {
        {"during the last record", 7, UpdateOutcome::Completed, 100, 4},
        {"during the last record's last frame", 8, UpdateOutcome::Completed, 100, 4},
        {"during the second record", 3, UpdateOutcome::Interrupted, 50, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::FaultPlan plan;
        plan.startInLoader = true;
        Fixture f(plan, {100, 100, 100, 100});
        Heard heard;
        session::UpdateRun* running = nullptr;
        DataFrameBus frames(f.bus, [&](int frame) {
            if (frame == c.stopAtFrame) {
                running->Stop();
            }
        });
        session::UpdateRun run(frames, f.Request(), heard);
        running = &run;
        run.Start();
        const session::UpdateRunResult result = run.Wait();
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_TRUE(result.interrupted);
        EXPECT_EQ(result.progress.percent, c.percent);
        EXPECT_EQ(result.progress.records, c.records);
        EXPECT_EQ(f.module.Flash() == f.image, c.outcome == UpdateOutcome::Completed);
    }
}

// Progress says what the module acknowledged: after each accepted record its bytes, the
// percents strictly rising; a frame the module kept silent to leaves its record unanswered.
TEST(UpdateRunTest, ProgressCountsWhatTheModuleAccepted) {
    sim::FaultPlan plan;
    plan.startInLoader = true;
    plan.silentDataFrames = {3};
    Fixture f(plan, {60, 130, 60, 250});
    Heard heard;
    session::UpdateRun run(f.bus, f.Request(), heard);
    run.Start();
    const session::UpdateRunResult result = run.Wait();
    ASSERT_EQ(result.outcome, UpdateOutcome::Completed);

    std::uint32_t accepted = 0;
    std::uint32_t acceptedRecords = 0;
    std::vector<std::uint32_t> afterEach;  // bytes accepted after each accepted record
    for (const RecordAttempt& record : heard.All<RecordAttempt>()) {
        if (record.answered && record.status == kStatusAccepted) {
            accepted += record.size;
            ++acceptedRecords;
            afterEach.push_back(accepted);
        }
    }
    const std::vector<ProgressReport> reports = heard.All<ProgressReport>();
    ASSERT_EQ(reports.size(), afterEach.size() + 1);  // and one at the start
    EXPECT_EQ(reports.front().bytes, 0u);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GT(reports[i].percent, reports[i - 1].percent);
        EXPECT_EQ(reports[i].bytes, afterEach[i - 1]);
        EXPECT_EQ(reports[i].records, i);
        EXPECT_EQ(reports[i].recordsTotal, 4u);
        EXPECT_EQ(reports[i].bytesTotal, 500u);
    }
    EXPECT_EQ(reports.back().percent, 100);
    EXPECT_EQ(acceptedRecords, 4u);
    // Record 2's frames are 3 and 4: the silent one leaves it unanswered, and it goes again.
    const std::vector<RecordAttempt> records = heard.All<RecordAttempt>();
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[1].number, 2u);
    EXPECT_FALSE(records[1].answered);
    EXPECT_EQ(records[2].number, 2u);
    EXPECT_EQ(records[2].attempt, 2);
}

// The end says why: the record, offset and status of a refusal; the module gone versus
// silence; the echo of a wrong answer.
TEST(UpdateRunTest, TheEndCarriesItsCause) {
    struct Case {
        const char* name;
        std::function<void(sim::FaultPlan&)> fault;
        UpdateOutcome outcome;
        EndCause cause;
        std::uint32_t record;
        std::uint32_t offset;
        std::optional<std::uint8_t> status;
    };
    const sim::RecordAnswer verify = sim::RecordAnswer::Status(0x24);
    const Case cases[] = {
        {"refused record 2",
         [&](sim::FaultPlan& p) {
             p.recordAnswers[1] = {verify, verify, verify, verify, verify};  // 0-based
         },
         UpdateOutcome::Rejected, EndCause::RecordRefused, 2, 60, 0x24},
        {"gone mid-download",
         [](sim::FaultPlan& p) { p.unplugAtDataFrame = 2; },  // a record is one frame
         UpdateOutcome::NotResponding, EndCause::ModuleLeft, 2, 60, std::nullopt},
        {"0x77 early",
         [](sim::FaultPlan& p) { p.recordAnswers[1] = {sim::RecordAnswer::Status(0x77)}; },
         UpdateOutcome::DeviceCompleted, EndCause::DeviceCompleted, 2, 60, 0x77},
        {"wrong echo", [](sim::FaultPlan& p) { p.wrongEcho = true; }, UpdateOutcome::OpenRefused,
         EndCause::WrongAnswer, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::FaultPlan plan;
        plan.startInLoader = true;
        c.fault(plan);
        Fixture f(plan, {60, 60, 60});
        Heard heard;
        session::UpdateRun run(f.bus, f.Request(), heard);
        run.Start();
        const session::UpdateRunResult result = run.Wait();
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.end.cause, c.cause);
        EXPECT_EQ(result.end.record, c.record);
        EXPECT_EQ(result.end.offset, c.offset);
        EXPECT_EQ(result.end.status, c.status);
        if (c.cause == EndCause::WrongAnswer) {
            EXPECT_FALSE(result.end.echo.empty());
        }
        if (c.cause == EndCause::DeviceCompleted) {
            EXPECT_EQ(result.end.recordsDone, 1u);
            EXPECT_EQ(result.end.recordsTotal, 3u);
        }
    }
}

}  // namespace
}  // namespace verdanthos
