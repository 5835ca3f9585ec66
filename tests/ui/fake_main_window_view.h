// A window without a toolkit for the controller's tests: it records every call the
// controller makes, holds the fields and the log as text, and is pumped by the test's
// own thread, which plays the window thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/main_window_view.h"

namespace verdanthos::ui::test {

using namespace std::chrono_literals;

std::string NameOf(IdField field);

class FakeMainWindowView : public MainWindowView {
public:
    // Window thread. Every call that changes the window, in order: "log <text>",
    // "range 0 100", "step 1", "pos 5", "label 5%", "show 1", "field Vid F0E1",
    // "limit Vid 4", "warn <message>", "message <message>", "focus Vid", "ask file",
    // "end exit", "end cancel", "timer start 50", "timer stop".
    std::vector<std::string> calls;
    std::map<IdField, std::string> fields;
    std::string log;                       // the log pane's whole text
    std::optional<ChosenFile> fileAnswer;  // what the file chooser answers; nullopt: cancel
    std::optional<DialogResult> ended;     // how the dialog ended
    std::function<void()> onEndTimer;      // where the view hands a tick of the end timer
    std::function<void()> onRestartTimer;  // where it hands the restart timer's one tick
    std::function<void()> onEnd;           // runs inside EndDialogWith
    int endTimerTicks = 0;
    // Open and Update, and Exit, as shown, and every change of them in order (kept out of
    // calls, which record what the window's transcript is made of).
    ButtonState buttons;
    std::vector<ButtonState> buttonChanges;
    // Whether the window shows a close waiting for the update, and every change of it.
    bool closePending = false;
    std::vector<bool> closePendingChanges;

    // The log pane's lines, each with its "\r\n".
    std::vector<std::string> LogLines() const;
    bool EndTimerRunning() const { return endTimerRunning_; }
    // The restart timer (kept out of calls: it runs in every update through a restart). It
    // never fires by itself: the test says when its time has passed, as a clock of its own.
    std::optional<std::chrono::milliseconds> RestartTimerDelay() const { return restartDelay_; }
    int restartTimerStarts = 0;
    // Window thread: the running restart timer's time has come; false when none runs.
    bool FireRestartTimer();

    // Window thread: runs posted tasks one at a time, with a tick of the end timer before
    // each while it runs (the most often a real timer could come between two), until
    // pred holds. Waits for posts at most a few milliseconds at a time, so that
    // conditions other threads make true are seen too. False at the deadline.
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s);
    // Window thread: runs the oldest waiting task, if any, and nothing else.
    bool RunOneTask();
    // Any thread: waits, running nothing, until at least n tasks are waiting.
    bool WaitForWaitingTasks(std::size_t n, std::chrono::milliseconds timeout = 10s);
    std::size_t WaitingTasks() const;

    void AppendLogText(const std::string& text) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressStep(int step) override;
    void SetProgressPos(int pos) override;
    void SetProgressLabel(const std::string& label) override;
    void ShowProgress(bool visible) override;
    std::string GetFieldText(IdField field) override;
    void SetFieldText(IdField field, const std::string& text) override;
    void LimitFieldText(IdField field, int chars) override;
    void ShowWarning(const std::string& message) override;
    void ShowMessage(const std::string& message) override;
    void FocusField(IdField field) override;
    void EnableButtons(const ButtonState& state) override;
    void ShowClosePending(bool pending) override;
    std::optional<ChosenFile> AskForUpdateFile() override;
    void EndDialogWith(DialogResult result) override;
    void PostToWindow(std::function<void()> task) override;
    void StartEndTimer(std::chrono::milliseconds period) override;
    void StopEndTimer() override;
    void StartRestartTimer(std::chrono::milliseconds delay) override;
    void StopRestartTimer() override;

private:
    bool endTimerRunning_ = false;
    std::optional<std::chrono::milliseconds> restartDelay_;  // while the restart timer runs
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;  // guarded by mutex_
};

}  // namespace verdanthos::ui::test
