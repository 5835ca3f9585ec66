#include "ui/main_window_controller.h"

#include <string>
#include <utility>

#include "platform/platform.h"
#include "res/strings.h"
#include "session/backend.h"
#include "ui/hex_field_rule.h"
#include "update/log_format.h"
#include "update/messages.h"

namespace verdanthos::ui {

MainWindowController::MainWindowController(link::HidBus& bus, MainWindowView& view)
    : view_(view), windowThread_(std::this_thread::get_id()) {
    session::SessionEvents events;
    events.log = [this](const session::LogEvent& event) {
        std::string line =
            FormatLogLine(event.text, event.timeFlag, event.lineBreakFlag,
                          event.timeFlag == 1 ? TimeText(event.localTime) : std::string());
        PostToWindow([this, line = std::move(line)] { view_.AppendLogText(line); });
    };
    events.progress = [this](const session::ProgressEvent& event) {
        PostToWindow([this, event] {
            switch (event.kind) {
                case session::ProgressEvent::Kind::Pos:
                    view_.SetProgressPos(event.pos);
                    break;
                case session::ProgressEvent::Kind::Label:
                    view_.SetProgressLabel(event.label);
                    break;
                case session::ProgressEvent::Kind::Show:
                    view_.ShowProgress(event.visible);
                    break;
            }
        });
    };
    events.message = [this](const session::MessageEvent& event) {
        PostToWindow([this, text = event.text] { view_.ShowMessage(text); });
    };
    events.finished = [this](UpdateOutcome outcome) {
        PostToWindow([this, outcome] {
            lastOutcome_ = outcome;
            ++finished_;
            if (outcome == UpdateOutcome::AwaitingRestart) {
                BeginRestartTimeout();
            }
        });
    };
    // Whichever thread starts or ends an update, the window looks again once it gets there.
    events.updateRunning = [this](bool running) {
        PostToWindow([this, running] {
            if (running) {
                StopRestartTimeout();
            }
            ShowButtonState();
        });
    };
    session_ = std::make_unique<session::Session>(bus, *this, std::move(events));
}

MainWindowController::~MainWindowController() {
    *alive_ = false;
    if (endTimerRunning_) {
        view_.StopEndTimer();
    }
    StopRestartTimeout();
    {
        MutexLock lock(postMutex_);
        detached_ = true;
    }
    // A scan waiting for the fields gets the last values and no longer waits for us.
    handOver_.BeginClosing();
    // Closes the device and joins the session thread.
    session_.reset();
}

void MainWindowController::PostToWindow(std::function<void()> task) {
    MutexLock lock(postMutex_);
    if (detached_) {
        return;
    }
    ++posted_;
    view_.PostToWindow([this, alive = alive_, task = std::move(task)] {
        if (!*alive) {
            return;
        }
        task();
        // The task may have run a nested event loop (a warning box) that ended us.
        if (*alive) {
            ++shown_;
        }
    });
}

void MainWindowController::OnShowWindow(bool shown) {
    // Once, on the first show; later shows and hides (the dialog closing) leave the
    // session alone.
    if (!shown || started_) {
        return;
    }
    started_ = true;

    const std::string defaults[] = {session::DefaultVidText(), session::DefaultPidText(),
                                    std::string(res::kDefaultPvn)};
    for (std::size_t i = 0; i < std::size(kIdFields); ++i) {
        view_.SetFieldText(kIdFields[i], defaults[i]);
    }
    for (const IdField field : kIdFields) {
        view_.LimitFieldText(field, res::kIdFieldLimit);
    }

    view_.SetProgressRange(0, 100);
    view_.SetProgressStep(1);
    view_.SetProgressPos(0);
    view_.ShowProgress(false);

    // Transport threads, device notifications and the first scan, on the session thread.
    session_->Start();
    if (startFile_) {
        session_->ChooseFile(startFile_->path, startFile_->name);
        startFile_.reset();
    }
}

void MainWindowController::OnOpen() {
    if (!OpenAndUpdateIdle()) {
        return;
    }
    const std::optional<ChosenFile> file = view_.AskForUpdateFile();
    if (!file) {
        return;
    }
    ChooseFile(*file);
}

bool MainWindowController::ChooseFile(const ChosenFile& file) {
    if (!started_) {
        startFile_ = file;
        return true;
    }
    if (!OpenAndUpdateIdle()) {
        return false;
    }
    // The session stores the choice and logs it, in order with everything else.
    session_->ChooseFile(file.path, file.name);
    return true;
}

void MainWindowController::OnUpdate() {
    if (!OpenAndUpdateIdle()) {
        return;
    }
    // Busy from the press, before the session thread has even taken the request.
    updateQueued_ = true;
    ShowButtonState();
    session_->Update();
    session_->Post([this] {
        updateQueued_ = false;
        PostToWindow([this] { ShowButtonState(); });
    });
}

void MainWindowController::OnExit() {
    if (UpdateBusy()) {
        return;  // the running update owns the link
    }
    session_->Close();
    EndDialog(DialogResult::Exit);
}

bool MainWindowController::OnClose(bool canVeto) {
    if (UpdateBusy() && canVeto) {
        // Closing now would close the device under the download: close when it ends.
        Defer(PendingEnd::Close);
        return false;
    }
    session_->Close();
    EndDialog(DialogResult::Cancel);
    return true;
}

void MainWindowController::OnCancel() {
    // No close of the device first; the session closes it on the way out.
    if (UpdateBusy()) {
        Defer(PendingEnd::Cancel);
    } else {
        EndDialog(DialogResult::Cancel);
    }
}

void MainWindowController::OnEndTimer() {
    // The session posts an attempt's last lines before it counts the attempt as ended:
    // once both are done, the window has shown everything the update said.
    if (pendingEnd_ == PendingEnd::None || UpdateBusy() || !AllShown()) {
        return;
    }
    if (pendingEnd_ == PendingEnd::Close) {
        session_->Close();
    }
    EndDialog(DialogResult::Cancel);
}

void MainWindowController::BeginRestartTimeout() {
    restartTimedOut_ = false;
    restartTimerRunning_ = true;
    view_.StartRestartTimer(kRestartTimeout);
}

void MainWindowController::StopRestartTimeout() {
    if (restartTimerRunning_) {
        restartTimerRunning_ = false;
        view_.StopRestartTimer();
    }
}

void MainWindowController::OnRestartTimer() {
    if (!restartTimerRunning_) {
        return;  // a tick that was on its way when the timer stopped
    }
    StopRestartTimeout();
    // Back already, its scan about to resume the update: that update has the word.
    if (!AwaitingRestart() || UpdateBusy()) {
        return;
    }
    restartTimedOut_ = true;
    AppendLog(std::string(msg::kNoRestartWithin) + std::to_string(kRestartTimeout.count()) +
                  std::string(msg::kNoRestartAfter),
              1, 1);
    ShowButtonState();
}

bool MainWindowController::UpdateBusy() const {
    return updateQueued_.load() || session_->UpdateRunning();
}

bool MainWindowController::AwaitingRestart() const {
    return session_->link().AwaitRestart();
}

void MainWindowController::ShowButtonState() {
    // The session sets the restart flag before it counts the pressed attempt as ended, so
    // the look that attempt's end asks for already sees the wait; the resumed attempt
    // asks for its own look as it begins.
    const ButtonState state{OpenAndUpdateIdle(), !UpdateBusy()};
    if (state != buttons_) {
        buttons_ = state;
        view_.EnableButtons(state);
    }
}

void MainWindowController::Defer(PendingEnd end) {
    // A close box after an Escape still closes the device.
    if (end > pendingEnd_) {
        pendingEnd_ = end;
    }
    if (!endTimerRunning_) {
        endTimerRunning_ = true;
        view_.StartEndTimer(kEndCheckPeriod);
        view_.ShowClosePending(true);
    }
}

void MainWindowController::EndDialog(DialogResult result) {
    if (endTimerRunning_) {
        endTimerRunning_ = false;
        view_.StopEndTimer();
        view_.ShowClosePending(false);
    }
    StopRestartTimeout();
    pendingEnd_ = PendingEnd::None;
    // From now on a scan answers from the last validated values instead of waiting.
    handOver_.BeginClosing();
    view_.EndDialogWith(result);
}

void MainWindowController::AppendLog(std::string_view text, int timeFlag, int lineBreakFlag) {
    std::string line = FormatLogLine(text, timeFlag, lineBreakFlag,
                                     timeFlag == 1 ? TimeText(Now()) : std::string());
    if (std::this_thread::get_id() == windowThread_) {
        view_.AppendLogText(line);
    } else {
        PostToWindow([this, line = std::move(line)] { view_.AppendLogText(line); });
    }
}

void MainWindowController::SetTimeSource(std::function<std::tm()> now) {
    {
        MutexLock lock(timeMutex_);
        now_ = now;
    }
    session_->SetTimeSource(std::move(now));
}

std::tm MainWindowController::Now() {
    std::function<std::tm()> now;
    {
        MutexLock lock(timeMutex_);
        now = now_;
    }
    return now ? now() : platform::LocalTimeNow();
}

bool MainWindowController::ValidateIdFields() {
    ValidateHexField(IdField::Vid, Warning(IdField::Vid), &ids_.g_nVid);
    ValidateHexField(IdField::Pid, Warning(IdField::Pid), &ids_.g_nPid);
    return ValidateHexField(IdField::Pvn, Warning(IdField::Pvn), &ids_.g_nPvn);
}

bool MainWindowController::ValidateHexField(IdField field, std::string_view message,
                                            std::uint32_t* target) {
    const HexFieldVerdict verdict = JudgeHexField(view_.GetFieldText(field), *target);
    if (verdict.accepted) {
        *target = verdict.value;
        view_.SetFieldText(field, verdict.text);
        return true;
    }
    view_.ShowWarning(std::string(message));
    view_.FocusField(field);
    return false;
}

void MainWindowController::ValidateIdFields(link::Identifiers& ids) {
    if (std::this_thread::get_id() == windowThread_) {
        ValidateIdFields();
        handOver_.Answer(ids_);
        ids = ids_;
        return;
    }
    ids = handOver_.Ask([this] { PostToWindow([this] { AnswerIdRequest(); }); });
}

void MainWindowController::AnswerIdRequest() {
    // A closing window shows no more warnings; the scan has had the last values.
    if (handOver_.Closing()) {
        return;
    }
    ValidateIdFields();
    handOver_.Answer(ids_);
}

}  // namespace verdanthos::ui
