// What Open, Update and Exit do while an update runs (nothing), and Open and Update
// while the module restarts (nothing either), and the ways the window ends: at once when
// idle or waiting for the restart, or once the running attempt has ended and the window
// has shown all it logged, the close box closing the device and Escape leaving it open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controller_harness.h"
#include "sim/update_file_builder.h"

namespace verdanthos::ui {
namespace {

using namespace std::chrono_literals;
using test::ControllerHarness;
using test::Line;

constexpr ButtonState kAllEnabled{true, true};
constexpr ButtonState kAllDisabled{false, false};

}  // namespace

void PrintTo(const ButtonState& state, std::ostream* os) {
    *os << "{open/update " << state.openAndUpdate << ", exit " << state.exit << "}";
}

namespace {

// Opens of the module's device, in turn: the start-up scan opens the firmware's, which
// the pressed attempt closes when the module restarts; the scan after the restart opens
// the loader's, which the resumed attempt closes at its end.
constexpr int kFirmwareOpen = 1;
constexpr int kLoaderOpen = 2;

struct BusyCase {
    const char* name;
    int heldOpen;  // the attempt is held where it closes this device
    const char* lastLine;
};

void PrintTo(const BusyCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowControllerBusy : public ::testing::TestWithParam<BusyCase> {};

TEST_P(WindowControllerBusy, OpenUpdateAndExitDoNothingWhileAnAttemptRuns) {
    const BusyCase& c = GetParam();
    ControllerHarness h;
    ASSERT_TRUE(h.ShowAndSettle());
    const std::vector<std::uint8_t> image = sim::MakeImageOfSize(620, 62);
    h.OfferUpdateFile(image);
    h.controller->OnOpen();
    h.bus.HoldCloseOfOpen(c.heldOpen);

    h.controller->OnUpdate();
    EXPECT_TRUE(h.controller->UpdateBusy()) << "busy from the press on";
    EXPECT_EQ(h.view.buttons, kAllDisabled) << "shown disabled from the press on";
    // Stopped after its last line, before it has ended.
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.bus.Held() && h.view.WaitingTasks() == 0; }));
    EXPECT_EQ(h.view.LogLines().back(), Line(c.lastLine));
    ASSERT_TRUE(h.controller->UpdateBusy());
    EXPECT_EQ(h.view.buttons, kAllDisabled);
    const std::size_t lines = h.view.LogLines().size();
    h.controller->OnOpen();
    h.controller->OnUpdate();
    h.controller->OnExit();
    EXPECT_FALSE(h.controller->ChooseFile(
        ChosenFile{"/tmp/Verdanthos_dropped.led", "Verdanthos_dropped.led"}))
        << "a file dropped now is refused as Open is";
    EXPECT_TRUE(h.controller->UpdateBusy());
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.view.WaitingTasks() == 0; }));
    EXPECT_EQ(h.view.LogLines().size(), lines);

    h.bus.Release();
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.controller->FinishedCount() == 2; }));
    ASSERT_TRUE(h.Settle());
    EXPECT_FALSE(h.controller->UpdateBusy());
    EXPECT_EQ(h.view.buttons, kAllEnabled) << "enabled again once the update has ended";
    // From all disabled to all enabled; Open and Update never come back in between. Exit
    // may show enabled while the module restarts, if the window looks then.
    ASSERT_GE(h.view.buttonChanges.size(), 2u);
    EXPECT_EQ(h.view.buttonChanges.front(), kAllDisabled);
    EXPECT_EQ(h.view.buttonChanges.back(), kAllEnabled);
    for (std::size_t i = 0; i + 1 < h.view.buttonChanges.size(); ++i) {
        EXPECT_FALSE(h.view.buttonChanges[i].openAndUpdate) << "change " << i;
    }
    EXPECT_EQ(h.controller->FinishedCount(), 2) << "the pressed attempt and the resumed one only";
    EXPECT_EQ(h.controller->LastOutcome(), UpdateOutcome::Completed);
    EXPECT_EQ(std::count(h.view.calls.begin(), h.view.calls.end(), "ask file"), 1);
    EXPECT_FALSE(h.view.ended.has_value());
    EXPECT_EQ(h.module.Flash(), image);

    // Once it has ended, Update works again.
    h.controller->OnUpdate();
    EXPECT_TRUE(h.view.PumpUntil([&] { return h.controller->FinishedCount() == 3; }));
}

INSTANTIATE_TEST_SUITE_P(Parts, WindowControllerBusy,
                         ::testing::Values(BusyCase{"pressed", kFirmwareOpen,
                                                    "Wait for the Update Device to restart..."},
                                           BusyCase{"resumed", kLoaderOpen,
                                                    "The Target updates successfully!"}),
                         [](const auto& param) { return std::string(param.param.name); });

enum class Way { ExitButton, CloseBox, ForcedClose, EscapeKey };

void Press(MainWindowController& controller, Way way) {
    switch (way) {
        case Way::ExitButton:
            controller.OnExit();
            break;
        case Way::CloseBox:
            controller.OnClose(true);
            break;
        case Way::ForcedClose:
            controller.OnClose(false);
            break;
        case Way::EscapeKey:
            controller.OnCancel();
            break;
    }
}

struct EndCase {
    const char* name;
    Way way;
    bool duringUpdate;
    DialogResult result;
    bool deviceOpenAfter;  // Escape does not close the device first
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowControllerEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(WindowControllerEnd, EndsAtOnceWhenNoUpdateHoldsIt) {
    const EndCase& c = GetParam();
    ControllerHarness h;
    ASSERT_TRUE(h.ShowAndSettle());
    ASSERT_TRUE(h.Connected());
    if (c.duringUpdate) {
        h.controller->OnUpdate();
    }
    Press(*h.controller, c.way);
    ASSERT_TRUE(h.view.ended.has_value()) << "ended before the window ran anything else";
    EXPECT_EQ(*h.view.ended, c.result);
    EXPECT_FALSE(h.view.EndTimerRunning());
    ASSERT_TRUE(h.Settle());
    EXPECT_EQ(h.Connected(), c.deviceOpenAfter);
    EXPECT_EQ(std::count(h.view.calls.begin(), h.view.calls.end(), "end exit") +
                  std::count(h.view.calls.begin(), h.view.calls.end(), "end cancel"),
              1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WindowControllerEnd,
    ::testing::Values(
        EndCase{"exit", Way::ExitButton, false, DialogResult::Exit, false},
        EndCase{"close_box", Way::CloseBox, false, DialogResult::Cancel, false},
        EndCase{"escape", Way::EscapeKey, false, DialogResult::Cancel, true},
        // A close that may not be refused (the session ending) goes through an update.
        EndCase{"forced_close_during_update", Way::ForcedClose, true, DialogResult::Cancel, false}),
    [](const auto& param) { return std::string(param.param.name); });

// Long enough that the module is not back before the test ends.
constexpr std::chrono::milliseconds kRestartNeverEnds = std::chrono::hours(1);

class WindowControllerRestartWait : public ::testing::TestWithParam<EndCase> {};

TEST_P(WindowControllerRestartWait, OpenAndUpdateDoNothingAndTheWindowEndsAtOnce) {
    const EndCase& c = GetParam();
    ControllerHarness h(true, {}, kRestartNeverEnds);
    ASSERT_TRUE(h.ShowAndSettle());
    h.OfferUpdateFile(sim::MakeImageOfSize(186, 62));
    h.controller->OnOpen();
    h.controller->OnUpdate();
    ASSERT_TRUE(h.view.PumpUntil([&] { return !h.controller->UpdateBusy(); }));
    ASSERT_TRUE(h.Settle());
    ASSERT_EQ(h.view.LogLines().back(), Line("Wait for the Update Device to restart..."));
    EXPECT_TRUE(h.controller->AwaitingRestart());
    EXPECT_EQ(h.view.buttons, (ButtonState{false, true})) << "Open and Update stay disabled";

    // A second update now would find no device and log so amid this one.
    const std::vector<std::string> lines = h.view.LogLines();
    h.controller->OnOpen();
    h.controller->OnUpdate();
    EXPECT_FALSE(h.controller->ChooseFile(
        ChosenFile{"/tmp/Verdanthos_dropped.led", "Verdanthos_dropped.led"}));
    ASSERT_TRUE(h.Settle());
    EXPECT_EQ(h.view.LogLines(), lines);
    EXPECT_EQ(std::count(h.view.calls.begin(), h.view.calls.end(), "ask file"), 1);
    EXPECT_EQ(h.controller->FinishedCount(), 1);
    EXPECT_FALSE(h.view.ended.has_value());

    Press(*h.controller, c.way);
    ASSERT_TRUE(h.view.ended.has_value()) << "ended at once";
    EXPECT_EQ(*h.view.ended, c.result);
    EXPECT_FALSE(h.view.EndTimerRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WindowControllerRestartWait,
    ::testing::Values(EndCase{"exit", Way::ExitButton, false, DialogResult::Exit, false},
                      EndCase{"close_box", Way::CloseBox, false, DialogResult::Cancel, false},
                      EndCase{"escape", Way::EscapeKey, false, DialogResult::Cancel, false}),
    [](const auto& param) { return std::string(param.param.name); });

struct DeferredCase {
    const char* name;
    std::vector<Way> ways;  // pressed in turn while the update runs
    bool deviceOpenAfter;
};

void PrintTo(const DeferredCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowControllerDeferredEnd : public ::testing::TestWithParam<DeferredCase> {};

TEST_P(WindowControllerDeferredEnd, WaitsForTheAttemptsEndAndItsLastLine) {
    const DeferredCase& c = GetParam();
    ControllerHarness h;
    ASSERT_TRUE(h.ShowAndSettle());
    // The scan after a replug waits for the window's answer; an Update pressed meanwhile
    // waits behind it, so the presses below certainly fall into the update.
    h.simulatedBus.Unplug("sim-usb-1");
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.view.LogLines().size() == 3; }));
    h.simulatedBus.Plug("sim-usb-1");
    ASSERT_TRUE(h.view.WaitForWaitingTasks(1));
    // No file chosen: the attempt logs its line and leaves the device as it was.
    std::vector<std::string> logAtEnd;
    std::size_t waitingAtEnd = 99;
    h.view.onEnd = [&] {
        logAtEnd = h.view.LogLines();
        waitingAtEnd = h.view.WaitingTasks();
    };

    h.controller->OnUpdate();
    for (const Way way : c.ways) {
        Press(*h.controller, way);
    }
    EXPECT_FALSE(h.view.ended.has_value());
    EXPECT_EQ(std::count(h.view.calls.begin(), h.view.calls.end(), "timer start 50"), 1);
    // The window answers the scan and nothing more; the scan and the attempt then end
    // without the window, so their lines wait in its queue when the timer comes round.
    ASSERT_TRUE(h.view.RunOneTask());
    ASSERT_TRUE(h.controller->GetSession().WaitIdle(10s));
    ASSERT_GT(h.view.WaitingTasks(), 0u);

    ASSERT_TRUE(h.view.PumpUntil([&] { return h.view.ended.has_value(); }));
    EXPECT_EQ(*h.view.ended, DialogResult::Cancel);
    ASSERT_FALSE(logAtEnd.empty());
    EXPECT_EQ(logAtEnd.back(), Line("Select the Update file First!"));
    EXPECT_EQ(waitingAtEnd, 0u) << "the window had shown everything before it ended";
    EXPECT_EQ(h.controller->FinishedCount(), 1);
    const std::vector<std::string> tail(h.view.calls.end() - 2, h.view.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"timer stop", "end cancel"}));
    ASSERT_TRUE(h.Settle());
    EXPECT_EQ(h.Connected(), c.deviceOpenAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WindowControllerDeferredEnd,
    ::testing::Values(DeferredCase{"close_box", {Way::CloseBox}, false},
                      DeferredCase{"escape", {Way::EscapeKey}, true},
                      // The close box still closes the device.
                      DeferredCase{"close_box_then_escape", {Way::CloseBox, Way::EscapeKey}, false},
                      DeferredCase{
                          "escape_then_close_box", {Way::EscapeKey, Way::CloseBox}, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(WindowControllerDeferredEnd, ShownLinesAreNotEnoughWhileTheResumedAttemptRuns) {
    ControllerHarness h;
    ASSERT_TRUE(h.ShowAndSettle());
    h.OfferUpdateFile(sim::MakeImageOfSize(186, 62));
    h.controller->OnOpen();
    h.bus.HoldCloseOfOpen(kLoaderOpen);
    h.controller->OnUpdate();
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.bus.Held(); }));

    EXPECT_FALSE(h.controller->OnClose(true)) << "refused while the update runs";
    // Everything the update will say is shown, and the timer has come round a few
    // times; the attempt has not ended, so the window stays.
    const int ticks = h.view.endTimerTicks;
    ASSERT_TRUE(h.view.PumpUntil(
        [&] { return h.view.WaitingTasks() == 0 && h.view.endTimerTicks >= ticks + 3; }));
    EXPECT_EQ(h.view.LogLines().back(), Line("The Target updates successfully!"));
    EXPECT_FALSE(h.view.ended.has_value());
    EXPECT_TRUE(h.view.EndTimerRunning());
    h.controller->OnExit();
    h.controller->OnCancel();
    EXPECT_FALSE(h.view.ended.has_value());

    h.bus.Release();
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.view.ended.has_value(); }));
    EXPECT_EQ(*h.view.ended, DialogResult::Cancel);
    EXPECT_EQ(h.controller->FinishedCount(), 2) << "its end was shown before the window went";
    EXPECT_EQ(h.controller->LastOutcome(), UpdateOutcome::Completed);
    ASSERT_TRUE(h.Settle());
    EXPECT_FALSE(h.Connected());
}

// A close waiting for the update is shown at once, by the pointer, not by a line: the log
// reads as it would have without the close.
TEST(WindowControllerDeferredEnd, ThePendingCloseIsShownUntilTheWindowEnds) {
    ControllerHarness h;
    ASSERT_TRUE(h.ShowAndSettle());
    h.OfferUpdateFile(sim::MakeImageOfSize(186, 62));
    h.controller->OnOpen();
    h.bus.HoldCloseOfOpen(kLoaderOpen);
    h.controller->OnUpdate();
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.bus.Held() && h.view.WaitingTasks() == 0; }));
    const std::string log = h.view.log;
    EXPECT_FALSE(h.view.closePending);

    EXPECT_FALSE(h.controller->OnClose(true));
    EXPECT_TRUE(h.view.closePending) << "shown from the press on";
    h.controller->OnCancel();
    EXPECT_EQ(h.view.closePendingChanges, std::vector<bool>{true}) << "told once";
    EXPECT_EQ(h.view.log, log);

    h.bus.Release();
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.view.ended.has_value(); }));
    EXPECT_EQ(h.view.closePendingChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(h.view.log, log) << "the pending close wrote nothing into the log";
}

}  // namespace
}  // namespace verdanthos::ui
