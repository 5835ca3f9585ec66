// The whole stack: session thread, transport, connection, simulated bus and module.
#include "session/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"
#include "sim/simulated_bus.h"
#include "sim/update_file_builder.h"
#include "support/non_regular_files.h"
#include "support/recording_views.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "update/log_format.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using ::testing::Contains;
using ::testing::ElementsAreArray;

constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;

class SessionTest : public ::testing::Test {
protected:
    void Start(sim::FaultPlan plan, sim::BusTiming timing, std::uint32_t imageSize) {
        Start(std::move(plan), timing, sim::MakeImageOfSize(imageSize, 300));
    }
    void Start(sim::FaultPlan plan, sim::BusTiming timing, std::vector<std::uint8_t> image) {
        image_ = std::move(image);
        path_ = dir_.Write("Verdanthos_fw.led", sim::ToUpdateText(image_));
        Launch(std::move(plan), timing);
        session_->ChooseFile(path_, "Verdanthos_fw.led");
        session_->Update();
    }
    // The module, the bus and a started session; no file chosen yet.
    void Launch(sim::FaultPlan plan, sim::BusTiming timing) {
        module_ = std::make_unique<sim::SimulatedModule>(plan);
        bus_ = std::make_unique<sim::SimulatedBus>(timing);
        bus_->AddModule("usb-1", kVid, kPid, *module_);
        session::SessionEvents events;
        events.log = [this](const session::LogEvent& event) {
            std::lock_guard lock(mutex_);
            lines_.push_back(test::MessageOf(FormatLogLine(
                event.text, event.timeFlag, event.lineBreakFlag, TimeText(event.localTime))));
        };
        events.progress = [this](const session::ProgressEvent& e) {
            std::lock_guard lock(mutex_);
            lastProgress_ = e;
        };
        events.finished = [this](UpdateOutcome outcome) {
            std::lock_guard lock(mutex_);
            outcomes_.push_back(outcome);
        };
        session_ = std::make_unique<session::Session>(*bus_, ids_, events);
        session_->SetTimeSource(test::FixedLocalTime);
        session_->Start();
    }
    // Waits for an attempt that does not just wait for a restart.
    std::optional<UpdateOutcome> FinalOutcome(std::chrono::milliseconds timeout = 20s) {
        std::optional<UpdateOutcome> result;
        Eventually(
            [&] {
                std::lock_guard lock(mutex_);
                for (auto o : outcomes_) {
                    if (o != UpdateOutcome::AwaitingRestart) {
                        result = o;
                    }
                }
                return result.has_value();
            },
            timeout);
        return result;
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::size_t OutcomeCount() {
        std::lock_guard lock(mutex_);
        return outcomes_.size();
    }

    test::TempDir dir_;
    std::vector<std::uint8_t> image_;
    std::string path_;
    link::FixedIdentifiers ids_{{kVid, kPid, 0x100}};
    // What the session reports into; declared before it so that it outlives its threads.
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<UpdateOutcome> outcomes_;
    session::ProgressEvent lastProgress_;
    std::unique_ptr<sim::SimulatedModule> module_;
    std::unique_ptr<sim::SimulatedBus> bus_;
    std::unique_ptr<session::Session> session_;
};

TEST_F(SessionTest, UpdateFollowsTheRestartToANewNodeAndWritesTheWholeImage) {
    sim::FaultPlan plan;
    plan.restartDelay = 30ms;
    Start(plan, {}, 5000);
    const std::string firstNode = bus_->NodePath("usb-1");
    ASSERT_EQ(FinalOutcome(), UpdateOutcome::Completed);
    ASSERT_TRUE(session_->WaitIdle(5s));

    EXPECT_THAT(Lines(), ElementsAreArray(std::vector<std::string>{
                             "Device Connected.",
                             "Found the Verdanthos-USB Device.",
                             "Open Update File: " + path_,
                             "Found the Verdanthos-USB Device.",
                             "Wait for the Update Device to restart...",
                             "Found the Verdanthos-USB Device.",
                             "The Update Device is Open successfully!",
                             "Downloading...",
                             "The Target updates successfully!",
                         }));
    EXPECT_EQ(module_->Flash(), image_);
    EXPECT_EQ(module_->mode(), sim::SimulatedModule::Mode::Loader);
    EXPECT_EQ(bus_->Arrivals("usb-1"), 2u);
    EXPECT_NE(bus_->NodePath("usb-1"), firstNode);
    std::lock_guard lock(mutex_);
    EXPECT_EQ(lastProgress_.kind, session::ProgressEvent::Kind::Pos);
    EXPECT_EQ(lastProgress_.pos, 100);
    EXPECT_FALSE(session_->link().Connected());
}

TEST_F(SessionTest, UnplugDuringTheDownloadEndsTheRunAtOnce) {
    sim::FaultPlan plan;
    plan.startInLoader = true;
    Start(plan, {std::chrono::microseconds(500)}, 60000);
    ASSERT_TRUE(Eventually([&] { return module_->DataFramesReceived() >= 20; }));
    bus_->Unplug("usb-1");

    // Without the cut-off this would retry every chunk 20 times, 250 ms each.
    ASSERT_EQ(FinalOutcome(3s), UpdateOutcome::NotResponding);
    // The removal notice is handled after the update it cut short.
    ASSERT_TRUE(Eventually([&] { return Lines().back() == "Device Disconnected."; }));
    const auto lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Error: The update device doesn't respond!");
    EXPECT_EQ(lines.back(), "Device Disconnected.");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "The Target updates successfully!"), 0);
    std::lock_guard lock(mutex_);
    EXPECT_EQ(lastProgress_.kind, session::ProgressEvent::Kind::Show);
    EXPECT_FALSE(lastProgress_.visible);
    EXPECT_LT(module_->Flash().size(), image_.size());
}

// Replies later than the deadline must never be taken for the answer to a later frame.
TEST_F(SessionTest, ALateReplyToAnEarlierFrameIsNeverTakenAsTheVerdict) {
    // Record 0 (100 data bytes, two frames) is refused once, but the refusal comes late and
    // the reply to its first frame later still: taken out of step, both would pass record 0
    // as accepted and leave it out of flash.
    sim::FaultPlan plan;
    plan.startInLoader = true;
    plan.dataFrameDelays = {{1, 300ms}, {2, 100ms}};
    plan.recordAnswers[0] = {sim::RecordAnswer::Status(0x20)};
    Start(plan, {}, sim::MakeImage({104, 14}));
    ASSERT_EQ(FinalOutcome(), UpdateOutcome::Completed);
    EXPECT_EQ(module_->Flash(), image_);
    EXPECT_EQ(module_->RecordsWritten(), 2u);
}

// Reports nobody waits for, through the whole stack in real time: each update ends with
// one success and the whole image in flash.
TEST_F(SessionTest, AReplySentTwiceOrAReportNobodyAskedForNeverPassesAWrongFlash) {
    // Frames: record 0 is frame 1, record 1 frames 2 to 4, record 2 frame 5.
    struct Row {
        const char* name;
        sim::FaultPlan plan;
    };
    std::vector<Row> rows(2);
    rows[0].name = "the last record's reply again 20 ms later";
    rows[0].plan.duplicateReplies[5] = 20ms;
    // Ahead of the last frame's reply when the window thread writes the frame at once,
    // else between the two: either way it must not pass the record the module refused.
    rows[1].name = "a report nobody asked for between the last two records";
    rows[1].plan.unaskedReports[4] = 1ms;
    rows[1].plan.recordAnswers[2] = {sim::RecordAnswer::Status(0x20)};
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.plan.startInLoader = true;
        session_.reset();
        {
            std::lock_guard lock(mutex_);
            lines_.clear();
            outcomes_.clear();
        }
        Start(row.plan, {2000us}, sim::MakeImage({10, 130, 8}));
        ASSERT_EQ(FinalOutcome(), UpdateOutcome::Completed);
        ASSERT_TRUE(session_->WaitIdle(5s));
        EXPECT_EQ(module_->Flash(), image_);
        const auto lines = Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "The Target updates successfully!"), 1);
    }
}

TEST_F(SessionTest, ALateAnswerToTheVersionQueryIsNotTakenForTheHandshake) {
    // Every reply comes after the deadline: the honest outcome is "no response", never a
    // refusal read from the version reply that arrived while "enter update" waited.
    sim::FaultPlan plan;
    plan.startInLoader = true;
    plan.replyDelay = 300ms;
    Start(plan, {}, 200);
    ASSERT_EQ(FinalOutcome(), UpdateOutcome::NoResponse);
    EXPECT_EQ(module_->DataFramesReceived(), 0u);
    EXPECT_EQ(Lines().back(), "Error: The update device has no response!");
}

#ifndef _WIN32
// FIFOs are POSIX things.
TEST_F(SessionTest, AFifoChosenAsTheUpdateFileIsNoFileAndBlocksNothing) {
    const auto fifo = dir_.path() / "Verdanthos.led";
    ASSERT_TRUE(test::MakeFifo(fifo));
    Launch({}, {});
    session_->ChooseFile(fifo.string(), "Verdanthos.led");
    session_->Update();
    const auto outcome = FinalOutcome(10s);
    if (!outcome) {
        test::ReleaseFifoReader(fifo);  // the session thread must be free for the teardown
    }
    ASSERT_EQ(outcome, UpdateOutcome::FileRefused);
    ASSERT_TRUE(session_->WaitIdle(5s));
    EXPECT_THAT(Lines(), ElementsAreArray(std::vector<std::string>{
                             "Device Connected.",
                             "Found the Verdanthos-USB Device.",
                             "Open Update File: " + fifo.string(),
                             "Select the Update file First!",
                         }));
}
#endif

// A file name may hold any byte but '/' and NUL; none of them may start a log line of
// its own or drive the terminal the log is shown on.
#ifndef _WIN32
// Windows refuses control characters in file names.
TEST_F(SessionTest, ControlCharactersInTheChosenPathAreLoggedEscaped) {
    struct Case {
        std::string name;   // on disk
        std::string shown;  // in the log
    };
    const Case cases[] = {
        {"Verdanthos\nDevice Connected.led", "Verdanthos\\nDevice Connected.led"},
        {"Verdanthos\r\nDone (12:34:56).led", "Verdanthos\\r\\nDone (12:34:56).led"},
        {"Verdanthos\ttab.led", "Verdanthos\\ttab.led"},
        {"Verdanthos\x1b[2J.led", "Verdanthos\\x1B[2J.led"},
        {"Verdanthos\x01\x1f\x7f.led", "Verdanthos\\x01\\x1F\\x7F.led"},
        {"Verdanthos \xc3\xbc ~\\.led", "Verdanthos \xc3\xbc ~\\.led"},  // printable bytes stay
    };
    sim::FaultPlan plan;
    plan.startInLoader = true;
    Launch(plan, {});
    unsigned seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.shown));
        // The real name reaches the file system: the update reads this file, not another.
        image_ = sim::MakeImageOfSize(600, 300, ++seed);
        const std::string path = dir_.Write(c.name, sim::ToUpdateText(image_));
        const std::size_t before = OutcomeCount();
        session_->ChooseFile(path, c.name);
        session_->Update();
        ASSERT_TRUE(Eventually([&] { return OutcomeCount() > before; }));
        ASSERT_TRUE(session_->WaitIdle(5s));
        {
            std::lock_guard lock(mutex_);
            EXPECT_EQ(outcomes_.back(), UpdateOutcome::Completed);
        }
        EXPECT_EQ(module_->Flash(), image_);
        EXPECT_THAT(Lines(), Contains("Open Update File: " + (dir_.path() / c.shown).string()));
    }
    for (const std::string& line : Lines()) {
        SCOPED_TRACE(::testing::PrintToString(line));
        EXPECT_EQ(std::count_if(line.begin(), line.end(),
                                [](char ch) { return ch >= 0 && (ch < 0x20 || ch == 0x7F); }),
                  0);
    }
}
#endif

// A module on a bus of its own that refuses every open.
struct UnopenableModule {
    UnopenableModule() {
        bus.AddModule("usb-1", kVid, kPid, module);
        bus.SetOpenError("usb-1", platform::AccessDeniedError());
    }
    sim::SimulatedModule module;
    sim::SimulatedBus bus;
    link::FixedIdentifiers ids{{kVid, kPid, 0x100}};
};

// A module that cannot be opened: the reader's word on it is heard once the scan is done,
// after the scan's own lines, however the threads happen to run.
TEST(SessionOpenFailure, TheReadHandleLineFollowsTheScanEveryTime) {
    constexpr int kRounds = 40;
    UnopenableModule unopenable;
    sim::SimulatedBus& bus = unopenable.bus;
    const std::vector<std::string> want = {
        "Device Connected.",
        "Cannot open " + bus.NodePath("usb-1") + ": " +
            platform::OsErrorText(platform::AccessDeniedError()) +
            "; the simulated port refuses access",
        "无效的写报告句柄，可能是打开设备时失败",
        "Error: The update device has no response!",
        "无效的读报告句柄，可能是打开设备时失败",
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::mutex mutex;
        std::vector<std::string> lines;
        session::SessionEvents events;
        events.log = [&](const session::LogEvent& event) {
            std::lock_guard lock(mutex);
            lines.push_back(event.text);
        };
        session::Session session(bus, unopenable.ids, events, link::StartThread,
                                 5ms);  // nothing can answer
        session.Start();
        auto count = [&] {
            std::lock_guard lock(mutex);
            return lines.size();
        };
        ASSERT_TRUE(Eventually([&] { return count() >= want.size(); }));
        ASSERT_TRUE(session.WaitIdle(5s));
        std::lock_guard lock(mutex);
        ASSERT_THAT(lines, ElementsAreArray(want));
    }
}

// A module that drops off and comes back many times while it cannot be opened: every scan
// waits out the version query's deadline, so a scan per arrival would keep the session busy
// for minutes. One scan waits at most, and none once the run is being stopped.
TEST(SessionArrivals, ManyArrivalsLeaveOneScanWaitingAndNoneAfterAStop) {
    constexpr int kArrivals = 400;
    UnopenableModule unopenable;
    sim::SimulatedBus& bus = unopenable.bus;
    std::mutex mutex;
    std::vector<std::string> lines;
    session::SessionEvents events;
    events.log = [&](const session::LogEvent& event) {
        std::lock_guard lock(mutex);
        lines.push_back(event.text);
    };
    auto scans = [&] {
        std::lock_guard lock(mutex);
        return std::count(lines.begin(), lines.end(), "Error: The update device has no response!");
    };
    auto replug = [&] {
        for (int i = 0; i < kArrivals; ++i) {
            bus.Unplug("usb-1");
            bus.Plug("usb-1");
        }
        ASSERT_TRUE(bus.WaitEventsDelivered(10s));
    };
    session::Session session(bus, unopenable.ids, events);
    session.Start();
    ASSERT_TRUE(session.WaitIdle(5s));
    ASSERT_EQ(scans(), 1);

    replug();
    ASSERT_TRUE(session.WaitIdle(10s));
    const auto afterFlurry = scans();
    EXPECT_GE(afterFlurry, 2);
    EXPECT_LE(afterFlurry, 4);

    session.RequestStop();
    replug();
    ASSERT_TRUE(session.WaitIdle(5s));
    EXPECT_EQ(scans(), afterFlurry);
}

// Two sessions on one bus, as a bench of modules runs them: each subscribes on its own.
class SessionsOnOneBusTest : public ::testing::Test {
protected:
    struct Front {
        std::mutex mutex;
        std::vector<std::string> messages;  // guarded by mutex
        std::size_t Count(const std::string& message) {
            std::lock_guard lock(mutex);
            return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
        }
    };
    std::unique_ptr<session::Session> MakeSession(Front& front) {
        session::SessionEvents events;
        events.log = [&front](const session::LogEvent& event) {
            std::lock_guard lock(front.mutex);
            front.messages.push_back(event.text);
        };
        auto made = std::make_unique<session::Session>(bus_, ids_, events);
        made->Start();
        return made;
    }
    void Replug() {
        bus_.Unplug("usb-1");
        bus_.Plug("usb-1");
    }

    link::FixedIdentifiers ids_{{kVid, kPid, 0x100}};
    sim::SimulatedModule module_;
    sim::SimulatedBus bus_;
    Front first_;
    Front second_;
};

TEST_F(SessionsOnOneBusTest, BothHearArrivalsAndOneGoingLeavesTheOtherSubscribed) {
    bus_.AddModule("usb-1", kVid, kPid, module_);
    auto first = MakeSession(first_);
    auto second = MakeSession(second_);
    ASSERT_TRUE(first->WaitIdle(5s));
    ASSERT_TRUE(second->WaitIdle(5s));

    Replug();
    for (Front* front : {&first_, &second_}) {
        EXPECT_TRUE(Eventually([&] { return front->Count("Device Connected.") == 2; }));
        EXPECT_EQ(front->Count("Device Disconnected."), 1u);
    }

    first.reset();
    Replug();
    EXPECT_TRUE(Eventually([&] { return second_.Count("Device Connected.") == 3; }));
    EXPECT_EQ(second_.Count("Device Disconnected."), 2u);
    EXPECT_EQ(first_.Count("Device Connected."), 2u);  // gone: heard nothing more
}

}  // namespace
}  // namespace verdanthos
