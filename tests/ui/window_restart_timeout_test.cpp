// The window's way out of a restart that does not end: after the command line's 30 s the
// window says what the command line says, and Open and Update work again while the
// restart is still awaited. Update then runs the whole update in a loader that came back
// under another identity; a loader back later under the one it left resumes by itself.
// The view's restart timer is the test's own clock: it fires when the test says.
#include <gtest/gtest.h>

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

// Long enough that the module is not back on its own port before the test ends.
constexpr std::chrono::milliseconds kRestartNeverEnds = std::chrono::hours(1);
constexpr ButtonState kWaiting{false, true};  // Open and Update grey, Exit works
constexpr ButtonState kAllEnabled{true, true};
const std::string kTimeoutLine =
    Line("Error: the device did not come back within 30 s after restarting");

// Shows the window and presses Update with the image's file chosen; gives when the pressed
// attempt has ended waiting for the restart.
::testing::AssertionResult UpdateIntoTheRestart(ControllerHarness& h,
                                                const std::vector<std::uint8_t>& image) {
    if (!h.ShowAndSettle()) {
        return ::testing::AssertionFailure() << "start-up";
    }
    h.OfferUpdateFile(image);
    h.controller->OnOpen();
    h.controller->OnUpdate();
    if (!h.view.PumpUntil([&] { return h.controller->FinishedCount() == 1; }) || !h.Settle()) {
        return ::testing::AssertionFailure() << "the pressed attempt did not end";
    }
    if (h.view.LogLines().back() != Line("Wait for the Update Device to restart...")) {
        return ::testing::AssertionFailure() << "last line " << h.view.LogLines().back();
    }
    return ::testing::AssertionSuccess();
}

// The timeout passes with the module not back: the line, the buttons, the flag kept.
void PassTheTimeout(ControllerHarness& h) {
    EXPECT_EQ(h.view.buttons, kWaiting);
    ASSERT_EQ(h.view.RestartTimerDelay(), std::chrono::milliseconds(30s));
    const std::size_t lines = h.view.LogLines().size();
    ASSERT_TRUE(h.view.FireRestartTimer());
    ASSERT_EQ(h.view.LogLines().size(), lines + 1);
    EXPECT_EQ(h.view.LogLines().back(), kTimeoutLine);
    EXPECT_EQ(h.view.buttons, kAllEnabled) << "Open and Update work again";
    EXPECT_TRUE(h.controller->AwaitingRestart()) << "the restart is still awaited";
    EXPECT_TRUE(h.controller->RestartTimedOut());
}

TEST(WindowRestartTimeout, ALoaderBackUnderAnotherIdentityIsUpdatedByThePressOfUpdate) {
    ControllerHarness h(true, {}, kRestartNeverEnds);
    sim::SimulatedModule elsewhere;  // the module's loader, back on another port
    elsewhere.EnterLoader();
    h.simulatedBus.AddModule("sim-usb-2", session::DefaultVid(), session::DefaultPid(), elsewhere,
                             false);
    const std::vector<std::uint8_t> image = sim::MakeImageOfSize(186, 62);
    ASSERT_TRUE(UpdateIntoTheRestart(h, image));

    // Its arrival is not the interface the update left: nothing resumes, the wait goes on.
    h.simulatedBus.Plug("sim-usb-2");
    ASSERT_TRUE(h.simulatedBus.WaitEventsDelivered(5s));
    ASSERT_TRUE(h.Settle());
    EXPECT_EQ(h.view.LogLines().back(), Line("Wait for the Update Device to restart..."));
    EXPECT_EQ(h.controller->FinishedCount(), 1);

    PassTheTimeout(h);
    const std::vector<std::string> before = h.view.LogLines();

    // Update's scan finds the loader with the restart still awaited and runs the whole
    // update in it; the pressed attempt then finds no device of its own.
    h.controller->OnUpdate();
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.controller->FinishedCount() == 3; }));
    ASSERT_TRUE(h.Settle());
    std::vector<std::string> expected = before;
    for (const char* line :
         {"Found the Verdanthos-USB Device.", "The Update Device is Open successfully!",
          "Downloading...", "The Target updates successfully!",
          "Error: Can't find the fit device to update!"}) {
        expected.push_back(Line(line));
    }
    EXPECT_EQ(h.view.LogLines(), expected);
    EXPECT_EQ(elsewhere.Flash(), image);
    EXPECT_FALSE(h.controller->AwaitingRestart());
    EXPECT_EQ(h.view.buttons, kAllEnabled);
}

TEST(WindowRestartTimeout, WithNoLoaderAtAllUpdateFindsNoneAndALaterReturnStillResumes) {
    ControllerHarness h(true, {}, kRestartNeverEnds);
    const std::vector<std::uint8_t> image = sim::MakeImageOfSize(186, 62);
    ASSERT_TRUE(UpdateIntoTheRestart(h, image));
    PassTheTimeout(h);

    // Nothing to find: the attempt says so, the restart stays awaited, the buttons work.
    const std::size_t lines = h.view.LogLines().size();
    h.controller->OnUpdate();
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.controller->FinishedCount() == 2; }));
    ASSERT_TRUE(h.Settle());
    const std::vector<std::string> after = h.view.LogLines();
    EXPECT_EQ(
        std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(lines), after.end()),
        (std::vector<std::string>{Line("Device Disconnected."),
                                  Line("Error: Can't find the fit device to update!")}));
    EXPECT_TRUE(h.controller->AwaitingRestart());
    EXPECT_EQ(h.view.buttons, kAllEnabled);
    EXPECT_EQ(h.controller->LastOutcome(), UpdateOutcome::NoDevice);

    // The loader comes back, late, under the interface the update left: it resumes by itself.
    h.module.EnterLoader();
    h.simulatedBus.Plug(ControllerHarness::kModulePort);
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.controller->FinishedCount() == 3; }));
    ASSERT_TRUE(h.Settle());
    EXPECT_EQ(h.view.LogLines().back(), Line("The Target updates successfully!"));
    EXPECT_EQ(h.controller->LastOutcome(), UpdateOutcome::Completed);
    EXPECT_EQ(h.module.Flash(), image);
    EXPECT_FALSE(h.controller->AwaitingRestart());
    EXPECT_EQ(h.view.buttons, kAllEnabled);
}

TEST(WindowRestartTimeout, ALoaderBackInTimeStopsTheTimerAndALateTickDoesNothing) {
    ControllerHarness h;
    const std::vector<std::uint8_t> image = sim::MakeImageOfSize(186, 62);
    ASSERT_TRUE(h.ShowAndSettle());
    h.OfferUpdateFile(image);
    h.controller->OnOpen();
    h.controller->OnUpdate();
    ASSERT_TRUE(h.view.PumpUntil([&] { return h.controller->FinishedCount() == 2; }));
    ASSERT_TRUE(h.Settle());
    EXPECT_EQ(h.view.restartTimerStarts, 1) << "started at the restart";
    EXPECT_FALSE(h.view.RestartTimerDelay().has_value()) << "stopped when the loader came";
    EXPECT_FALSE(h.view.FireRestartTimer());

    // A tick already on its way when the timer stopped.
    const std::vector<std::string> lines = h.view.LogLines();
    h.controller->OnRestartTimer();
    EXPECT_EQ(h.view.LogLines(), lines);
    EXPECT_FALSE(h.controller->RestartTimedOut());
    EXPECT_EQ(h.module.Flash(), image);
}

}  // namespace
}  // namespace verdanthos::ui
