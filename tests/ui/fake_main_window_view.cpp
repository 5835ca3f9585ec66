/*
 * Records the controller's calls as text and plays the window's event loop on the test's thread.
 * PostToWindow queues tasks under mutex_, and PumpUntil or RunOneTask takes them out and runs them
 * after letting go of the lock. Only the queue is guarded; the log, fields and timer state belong
 * to the window thread. Timers keep no time: the end timer ticks inside PumpUntil and the restart
 * timer fires when the test says so.
 */
#include "fake_main_window_view.h"

#include <algorithm>

namespace verdanthos::ui::test {

std::string NameOf(IdField field) {
    switch (field) {
        case IdField::Vid:
            return "Vid";
        case IdField::Pid:
            return "Pid";
        case IdField::Pvn:
            return "Pvn";
    }
    return "?";
}

// Cuts after each "\r\n" and keeps it, so "a\r\nb" gives "a\r\n" and "b"; an empty log gives no
// lines.
std::vector<std::string> FakeMainWindowView::LogLines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(log.substr(start, end + 2 - start));
    }
    if (start < log.size()) {
        lines.push_back(log.substr(start));
    }
    return lines;
}

// pred is tried before the deadline, so a condition already met counts even with a zero timeout.
// It is called without mutex_ held, since it may call WaitingTasks, which locks it.
bool FakeMainWindowView::PumpUntil(const std::function<bool()>& pred,
                                   std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (endTimerRunning_ && onEndTimer) {
            ++endTimerTicks;
            onEndTimer();
            // The tick itself may have met the condition; returning here leaves the waiting tasks
            // unrun.
            if (pred()) {
                return true;
            }
        }
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // Capped at 5 ms because pred may depend on another thread that posts nothing, and at
            // the deadline so that a long timeout is not overrun.
            const auto wakeUp = std::min(deadline, std::chrono::steady_clock::now() + 5ms);
            posted_.wait_until(lock, wakeUp, [&] { return !tasks_.empty(); });
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
        }
        // Runs unlocked: a task that posts another would otherwise lock mutex_ twice on one
        // thread.
        if (task) {
            task();
        }
    }
    return true;
}

bool FakeMainWindowView::RunOneTask() {
    std::function<void()> task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) {
            return false;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    task();
    return true;
}

bool FakeMainWindowView::WaitForWaitingTasks(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, timeout, [&] { return tasks_.size() >= n; });
}

std::size_t FakeMainWindowView::WaitingTasks() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void FakeMainWindowView::AppendLogText(const std::string& text) {
    calls.push_back("log " + text);
    log += text;
}

void FakeMainWindowView::SetProgressRange(int lower, int upper) {
    calls.push_back("range " + std::to_string(lower) + " " + std::to_string(upper));
}

void FakeMainWindowView::SetProgressStep(int step) {
    calls.push_back("step " + std::to_string(step));
}

void FakeMainWindowView::SetProgressPos(int pos) {
    calls.push_back("pos " + std::to_string(pos));
}

void FakeMainWindowView::SetProgressLabel(const std::string& label) {
    calls.push_back("label " + label);
}

void FakeMainWindowView::ShowProgress(bool visible) {
    calls.push_back(std::string("show ") + (visible ? "1" : "0"));
}

// A field not set before reads as empty, and the lookup adds it to the map.
std::string FakeMainWindowView::GetFieldText(IdField field) {
    return fields[field];
}

void FakeMainWindowView::SetFieldText(IdField field, const std::string& text) {
    calls.push_back("field " + NameOf(field) + " " + text);
    fields[field] = text;
}

void FakeMainWindowView::LimitFieldText(IdField field, int chars) {
    calls.push_back("limit " + NameOf(field) + " " + std::to_string(chars));
}

void FakeMainWindowView::ShowWarning(const std::string& message) {
    calls.push_back("warn " + message);
}

void FakeMainWindowView::ShowMessage(const std::string& message) {
    calls.push_back("message " + message);
}

void FakeMainWindowView::FocusField(IdField field) {
    calls.push_back("focus " + NameOf(field));
}

void FakeMainWindowView::EnableButtons(const ButtonState& state) {
    buttons = state;
    buttonChanges.push_back(state);
}

void FakeMainWindowView::ShowClosePending(bool pending) {
    closePending = pending;
    closePendingChanges.push_back(pending);
}

std::optional<ChosenFile> FakeMainWindowView::AskForUpdateFile() {
    calls.push_back("ask file");
    return fileAnswer;
}

void FakeMainWindowView::EndDialogWith(DialogResult result) {
    calls.push_back(result == DialogResult::Exit ? "end exit" : "end cancel");
    // Set before onEnd runs, so the callback can read how the dialog ended.
    ended = result;
    if (onEnd) {
        onEnd();
    }
}

void FakeMainWindowView::PostToWindow(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
}

// The period is only recorded; the ticks come from PumpUntil, at most one a round while the flag
// is set.
void FakeMainWindowView::StartEndTimer(std::chrono::milliseconds period) {
    calls.push_back("timer start " + std::to_string(period.count()));
    endTimerRunning_ = true;
}

void FakeMainWindowView::StopEndTimer() {
    calls.push_back("timer stop");
    endTimerRunning_ = false;
}

// Starting again while it runs replaces the delay and counts as another start.
void FakeMainWindowView::StartRestartTimer(std::chrono::milliseconds delay) {
    ++restartTimerStarts;
    restartDelay_ = delay;
}

void FakeMainWindowView::StopRestartTimer() {
    restartDelay_.reset();
}

bool FakeMainWindowView::FireRestartTimer() {
    if (!restartDelay_) {
        return false;
    }
    // Cleared before the callback, so that a timer started inside it stays running.
    restartDelay_.reset();
    if (onRestartTimer) {
        onRestartTimer();
    }
    return true;
}

}  // namespace verdanthos::ui::test
