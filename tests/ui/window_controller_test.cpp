// The controller's start-up sequence, its log lines and a whole simulated update as the
// window sees it, call by call, against a fake view.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "controller_harness.h"
#include "session/backend.h"
#include "sim/update_file_builder.h"

namespace verdanthos::ui {
namespace {

using namespace std::chrono_literals;
using test::ControllerHarness;
using test::Line;
using test::LogCall;

std::vector<std::string> StartUpCalls() {
    return {"field Vid " + session::DefaultVidText(),
            "field Pid " + session::DefaultPidText(),
            "field Pvn 0100",
            "limit Vid 4",
            "limit Pid 4",
            "limit Pvn 4",
            "range 0 100",
            "step 1",
            "pos 0",
            "show 0"};
}

// What the first scan's hand-over writes back: the defaults, normalised.
std::vector<std::string> ValidatedFieldCalls() {
    return {"field Vid " + session::DefaultVidText(), "field Pid " + session::DefaultPidText(),
            "field Pvn 0100"};
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct StartUpCase {
    const char* name;
    bool present;
    bool outOfMemory;  // the scan's enumeration runs out of memory
    std::vector<std::string> scanCalls;
    bool connected;
};

void PrintTo(const StartUpCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowControllerStartUp : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(WindowControllerStartUp, FirstShowFillsTheFieldsPreparesTheBarThenScansOnce) {
    const StartUpCase& c = GetParam();
    ControllerHarness h(c.present);
    h.memory.FailEnumerations(c.outOfMemory ? 1 : 0);
    // Nothing runs before the window is shown, nor when it is hidden first.
    h.controller->OnShowWindow(false);
    ASSERT_TRUE(h.controller->GetSession().WaitIdle(10s));
    EXPECT_TRUE(h.view.calls.empty());
    EXPECT_EQ(h.view.WaitingTasks(), 0u);

    h.controller->OnShowWindow(true);
    // All of it on the window thread before the session has been heard of.
    EXPECT_EQ(h.view.calls, StartUpCalls());
    ASSERT_TRUE(h.Settle());

    const std::vector<std::string> want =
        Concat(Concat(StartUpCalls(), ValidatedFieldCalls()), c.scanCalls);
    EXPECT_EQ(h.view.calls, want);
    EXPECT_EQ(h.controller->GetIds().g_nVid, session::DefaultVid());
    EXPECT_EQ(h.controller->GetIds().g_nPid, session::DefaultPid());
    EXPECT_EQ(h.controller->GetIds().g_nPvn, 0x100u);
    EXPECT_EQ(h.Connected(), c.connected);

    // Later shows and hides (the dialog closing) leave everything alone.
    const std::uint32_t queries = h.module.VersionQueries();
    h.controller->OnShowWindow(true);
    h.controller->OnShowWindow(false);
    ASSERT_TRUE(h.Settle());
    EXPECT_EQ(h.view.calls, want);
    EXPECT_EQ(h.module.VersionQueries(), queries);
}

// Memory that runs out while the scan lists the interfaces shows a box, and the scan ends
// there without a line of its own.
INSTANTIATE_TEST_SUITE_P(
    Devices, WindowControllerStartUp,
    ::testing::Values(StartUpCase{"present",
                                  true,
                                  false,
                                  {LogCall("Device Connected."),
                                   LogCall("Found the Verdanthos-USB Device.")},
                                  true},
                      StartUpCase{"absent", false, false, {LogCall("Device Disconnected.")}, false},
                      StartUpCase{"out_of_memory", true, true, {"message 内存不足!"}, false}),
    [](const auto& param) { return std::string(param.param.name); });

struct LogCase {
    const char* name;
    const char* text;
    int timeFlag;
    int lineBreakFlag;
    const char* shown;
};

void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowControllerLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(WindowControllerLog, AppendLogFormatsTheLineOnAnyThread) {
    const LogCase& c = GetParam();
    ControllerHarness h;
    // On the window thread the line is in the pane when AppendLog returns.
    h.controller->AppendLog(c.text, c.timeFlag, c.lineBreakFlag);
    EXPECT_EQ(h.view.log, c.shown);

    // From another thread it arrives through the window thread, whole and in order.
    h.view.log.clear();
    std::async(std::launch::async, [&] {
        for (int i = 0; i < 3; ++i) {
            h.controller->AppendLog(c.text, c.timeFlag, c.lineBreakFlag);
        }
    }).get();
    EXPECT_EQ(h.view.log, "") << "nothing touches the view off the window thread";
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.view.WaitingTasks() == 0; }));
    EXPECT_EQ(h.view.log, std::string(c.shown) + c.shown + c.shown);
}

// Only the value 1 switches the time suffix or the line break on.
INSTANTIATE_TEST_SUITE_P(Flags, WindowControllerLog,
                         ::testing::Values(LogCase{"both", "Device Connected.", 1, 1,
                                                   "Device Connected. (12:34:56)\r\n"},
                                           LogCase{"no_time", "该设备不支持WriteFile函数。", 0, 1,
                                                   "该设备不支持WriteFile函数。\r\n"},
                                           LogCase{"no_break", "no break", 1, 0,
                                                   "no break (12:34:56)"},
                                           LogCase{"neither", "plain", 2, 2, "plain"}),
                         [](const auto& param) { return std::string(param.param.name); });

struct UpdateCase {
    const char* name;
    sim::FaultPlan plan;
    UpdateOutcome outcome;
    std::uint32_t recordsInFlash;
    // What the view is told after "Downloading...".
    std::vector<std::string> download;
};

void PrintTo(const UpdateCase& c, std::ostream* os) {
    *os << c.name;
}

sim::FaultPlan RecordRejected(std::uint32_t record, std::uint8_t status, int times) {
    sim::FaultPlan plan;
    plan.recordAnswers[record].assign(static_cast<std::size_t>(times),
                                      sim::RecordAnswer::Status(status));
    return plan;
}

class WindowControllerUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(WindowControllerUpdate, WholeSimulatedUpdateReachesTheViewInOrder) {
    const UpdateCase& c = GetParam();
    ControllerHarness h(true, c.plan);
    ASSERT_TRUE(h.ShowAndSettle());
    // Three records of 62 bytes, one data frame each: the bar steps 0, 33, 66, 100.
    const std::vector<std::uint8_t> image = sim::MakeImageOfSize(186, 62);
    const std::string path = h.OfferUpdateFile(image);
    h.view.calls.clear();

    h.controller->OnOpen();
    h.controller->OnUpdate();
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.controller->FinishedCount() == 2; }))
        << "shown so far: " << h.view.log;
    ASSERT_TRUE(h.Settle());

    std::vector<std::string> want = {
        "ask file",
        LogCall("Open Update File: " + path),
        LogCall("Found the Verdanthos-USB Device."),
        LogCall("Wait for the Update Device to restart..."),
        // The loader's arrival: the scan that resumes the update reads the fields first.
        "field Vid " + session::DefaultVidText(),
        "field Pid " + session::DefaultPidText(),
        "field Pvn 0100",
        LogCall("Found the Verdanthos-USB Device."),
        LogCall("The Update Device is Open successfully!"),
        "pos 0",
        "label 0%",
        "show 1",
        LogCall("Downloading..."),
    };
    want.insert(want.end(), c.download.begin(), c.download.end());
    EXPECT_EQ(h.view.calls, want);
    EXPECT_EQ(h.controller->LastOutcome(), c.outcome);
    EXPECT_EQ(h.module.RecordsWritten(), c.recordsInFlash);
    EXPECT_FALSE(h.Connected()) << "every attempt that reached the device closes it";
    EXPECT_FALSE(h.view.ended.has_value());
}

std::vector<std::string> Rejections(int times) {
    std::vector<std::string> calls;
    for (int i = 0; i < times; ++i) {
        calls.insert(calls.end(), {"pos 33", "label 33%",
                                   LogCall("Error: The CRC of the download file is error!")});
    }
    return calls;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, WindowControllerUpdate,
    ::testing::Values(UpdateCase{"completed",
                                 {},
                                 UpdateOutcome::Completed,
                                 3,
                                 {"pos 0", "label 0%", "pos 33", "label 33%", "pos 66", "label 66%",
                                  "label 100%", "pos 100",
                                  LogCall("The Target updates successfully!")}},
                      // The second record refused five times in a row: the bar goes away.
                      UpdateCase{"rejected", RecordRejected(1, 0x20, 5), UpdateOutcome::Rejected, 1,
                                 [] {
                                     std::vector<std::string> calls = {"pos 0", "label 0%"};
                                     const auto rejected = Rejections(4);
                                     calls.insert(calls.end(), rejected.begin(), rejected.end());
                                     calls.insert(calls.end(),
                                                  {"pos 33", "label 33%",
                                                   LogCall("Error in updating!"), "show 0"});
                                     return calls;
                                 }()}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(WindowControllerTranscript, TheWholeLogOfASimulatedUpdate) {
    ControllerHarness h;
    ASSERT_TRUE(h.ShowAndSettle());
    const std::vector<std::uint8_t> image = sim::MakeImageOfSize(186, 62);
    const std::string path = h.OfferUpdateFile(image);
    h.controller->OnOpen();
    h.controller->OnUpdate();
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.controller->FinishedCount() == 2; }));
    ASSERT_TRUE(h.Settle());
    EXPECT_EQ(h.view.LogLines(), (std::vector<std::string>{
                                     Line("Device Connected."),
                                     Line("Found the Verdanthos-USB Device."),
                                     Line("Open Update File: " + path),
                                     Line("Found the Verdanthos-USB Device."),
                                     Line("Wait for the Update Device to restart..."),
                                     Line("Found the Verdanthos-USB Device."),
                                     Line("The Update Device is Open successfully!"),
                                     Line("Downloading..."),
                                     Line("The Target updates successfully!"),
                                 }));
    EXPECT_EQ(h.controller->LastOutcome(), UpdateOutcome::Completed);
    EXPECT_EQ(h.module.Flash(), image);
}

TEST(WindowControllerTranscript, NothingReachesTheViewOnceTheControllerIsGone) {
    ControllerHarness h;
    ASSERT_TRUE(h.ShowAndSettle());
    h.simulatedBus.Unplug("sim-usb-1");
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.view.LogLines().size() == 3; }));
    // The replug's scan waits for the fields; the controller going releases it, and
    // what that scan then logs must not reach the view.
    h.simulatedBus.Plug("sim-usb-1");
    ASSERT_TRUE(h.view.WaitForWaitingTasks(1));
    // A line still in the window's queue when the controller goes.
    std::async(std::launch::async, [&] { h.controller->AppendLog("late", 1, 1); }).get();
    ASSERT_EQ(h.view.WaitingTasks(), 2u);
    const std::vector<std::string> before = h.view.calls;

    h.controller.reset();
    EXPECT_EQ(h.view.WaitingTasks(), 2u) << "nothing posted while the controller went";
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.view.WaitingTasks() == 0; }));
    EXPECT_EQ(h.view.calls, before);
}

TEST(WindowControllerOpen, CancelledChangesNothingAndUpdateThenHasNoFile) {
    ControllerHarness h;
    ASSERT_TRUE(h.ShowAndSettle());
    const std::vector<std::string> before = h.view.LogLines();
    h.view.fileAnswer.reset();

    h.controller->OnOpen();
    ASSERT_TRUE(h.Settle());
    EXPECT_EQ(h.view.LogLines(), before);
    EXPECT_EQ(h.view.calls.back(), "ask file");

    h.controller->OnUpdate();
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.controller->FinishedCount() == 1; }));
    EXPECT_EQ(h.controller->LastOutcome(), UpdateOutcome::NoFileChosen);
    EXPECT_EQ(h.view.LogLines().back(), Line("Select the Update file First!"));
}

// The command line's FILE and a dropped file are chosen as Open chooses: stored, logged
// and used by Update; one given before the first show is chosen right after the first
// scan began.
TEST(WindowControllerOpen, AFileChosenWithoutTheChooserIsTakenAsOpenTakesIt) {
    ControllerHarness h;
    const std::string first = h.OfferUpdateFile(sim::MakeImageOfSize(186, 62));
    EXPECT_TRUE(h.controller->ChooseFile(ChosenFile{first, "Verdanthos_test.led"}));
    ASSERT_TRUE(h.ShowAndSettle());
    EXPECT_EQ(h.view.LogLines(), (std::vector<std::string>{Line("Device Connected."),
                                                           Line("Found the Verdanthos-USB Device."),
                                                           Line("Open Update File: " + first)}));

    const std::string second = first + ".led";
    EXPECT_TRUE(h.controller->ChooseFile(ChosenFile{second, "Verdanthos_test.led.led"}));
    ASSERT_TRUE(h.Settle());
    EXPECT_EQ(h.view.LogLines().back(), Line("Open Update File: " + second));
    EXPECT_EQ(std::count(h.view.calls.begin(), h.view.calls.end(), "ask file"), 0);

    // Update uses the last choice, a file that is not there.
    h.controller->OnUpdate();
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.controller->FinishedCount() == 1; }));
    EXPECT_EQ(h.controller->LastOutcome(), UpdateOutcome::FileRefused);
}

}  // namespace
}  // namespace verdanthos::ui
