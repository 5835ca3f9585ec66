// The main window's rules, with no toolkit in them: the start-up sequence, what Open,
// Update and Exit do and when they do nothing, when the window may close, the log line
// format, and the hand-over of the identifier fields to the session thread. A view
// (MainWindowView) draws and forwards its events here.
//
// Threads: the controller lives on the window thread and every On... handler runs there.
// The session reports from its own threads; everything it reports reaches the view
// through PostToWindow, in order. The window thread never waits for the session thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "base/mutex.h"
#include "bus/hid_bus.h"
#include "link/identifier_source.h"
#include "session/session.h"
#include "ui/id_field.h"
#include "ui/identifier_hand_over.h"
#include "ui/main_window_view.h"
#include "update/update_procedure.h"

namespace verdanthos::ui {

class MainWindowController final : public link::IdentifierSource {
public:
    // How often a deferred close checks whether the update has ended.
    static constexpr std::chrono::milliseconds kEndCheckPeriod{50};
    // How long the module may take to come back in its loader before Open and Update work
    // again: the command line's default bound on the same wait.
    static constexpr std::chrono::seconds kRestartTimeout{30};

    // Window thread. Builds the session over the bus; nothing runs until the first show.
    // The bus and the view must outlive the controller.
    MainWindowController(link::HidBus& bus, MainWindowView& view);
    // Closes the device and stops the session; nothing reaches the view afterwards.
    ~MainWindowController() override;
    MainWindowController(const MainWindowController&) = delete;
    MainWindowController& operator=(const MainWindowController&) = delete;

    // The start-up sequence, on the first show only.
    void OnShowWindow(bool shown);
    void OnOpen();
    // A file chosen as Open chooses one (the command line, a drop on the window): stored
    // and logged, or nothing while an update runs (false). Before the first show it is
    // kept and chosen right after the start-up sequence.
    bool ChooseFile(const ChosenFile& file);
    void OnUpdate();
    void OnExit();
    // The close box or Alt+F4. False when the close is refused for now: an update runs,
    // and the window closes by itself once it has ended. canVeto false closes at once.
    bool OnClose(bool canVeto);
    // Escape: a cancel that leaves the device to the program's end.
    void OnCancel();
    // A tick of the view's end timer.
    void OnEndTimer();
    // The view's restart timer: kRestartTimeout has passed since the module went into its
    // restart.
    void OnRestartTimer();

    // Any thread: adds one message to the log, with " (HH:MM:SS)" when timeFlag is 1 and
    // "\r\n" when lineBreakFlag is 1. From another thread it reaches the view in order.
    void AppendLog(std::string_view text, int timeFlag, int lineBreakFlag);

    // Window thread: validates VID, PID and PVN, each with its own warning; gives the
    // result of the last.
    bool ValidateIdFields();
    // Window thread: stores the field's value in *target and rewrites the field as
    // upper-case hex of at least four digits, or warns, focuses the field and keeps
    // *target as it was.
    bool ValidateHexField(IdField field, std::string_view message, std::uint32_t* target);
    // Session thread (every scan): has the window thread validate the fields and waits
    // for it, unless the window is closing; then answers from the last validated values.
    void ValidateIdFields(link::Identifiers& ids) override;

    // Window thread: the values the fields last validated to (g_nVid, g_nPid, g_nPvn).
    const link::Identifiers& GetIds() const { return ids_; }
    // From a press of Update until that attempt has ended, and while a scan resumes an
    // update after the module's restart. Open, Update and Exit do nothing then.
    bool UpdateBusy() const;
    // Any thread: the module was asked to restart into its loader and the update resumes
    // when it is back ("Wait for the Update Device to restart..."). Open and Update do
    // nothing then either, until kRestartTimeout has passed: a second update would find no
    // device and log it in the middle of this one. Exit, the close box and Escape act at once.
    bool AwaitingRestart() const;
    // Window thread: the module has not come back within kRestartTimeout of its last
    // restart. Open and Update work again; the restart is still awaited, so that the loader
    // arriving under the interface it left resumes the update by itself, and Update's own
    // scan runs the update in the loader wherever it came back.
    bool RestartTimedOut() const { return restartTimedOut_; }
    // Window thread: the end of the last attempt the window has shown, and how many.
    std::optional<UpdateOutcome> LastOutcome() const { return lastOutcome_; }
    int FinishedCount() const { return finished_; }

    session::Session& GetSession() { return *session_; }
    // The clock of every log line, the session's included (tests fix it).
    void SetTimeSource(std::function<std::tm()> now);

private:
    enum class PendingEnd { None, Cancel, Close };

    // Any thread: hands a task to the window thread, counted so that a deferred end can
    // tell when the window has shown everything.
    void PostToWindow(std::function<void()> task);
    bool AllShown() const { return shown_.load() == posted_.load(); }
    // Window thread: shows Open and Update, and Exit, disabled exactly while they do nothing.
    void ShowButtonState();
    bool OpenAndUpdateIdle() const {
        return !UpdateBusy() && (!AwaitingRestart() || restartTimedOut_);
    }
    // The restart's timeout, all in these two: begun when an attempt ends waiting for the
    // module's restart, over when an update begins (the resumed one, or one pressed after
    // the timeout) or when it passes.
    void BeginRestartTimeout();
    void StopRestartTimeout();
    void AnswerIdRequest();
    void EndDialog(DialogResult result);
    void Defer(PendingEnd end);
    std::tm Now();

    MainWindowView& view_;
    const std::thread::id windowThread_;
    IdentifierHandOver handOver_;

    // Window thread only.
    link::Identifiers ids_;
    bool started_ = false;
    bool endTimerRunning_ = false;
    bool restartTimerRunning_ = false;
    bool restartTimedOut_ = false;  // of the last restart; a new one starts afresh
    ButtonState buttons_;
    std::optional<ChosenFile> startFile_;
    PendingEnd pendingEnd_ = PendingEnd::None;
    std::optional<UpdateOutcome> lastOutcome_;
    int finished_ = 0;
    // Tasks already in the view's queue check this: the controller may be gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::atomic<bool> updateQueued_{false};
    std::atomic<std::uint64_t> posted_{0};
    std::atomic<std::uint64_t> shown_{0};
    Mutex postMutex_;
    bool detached_ GUARDED_BY(postMutex_) = false;  // nothing more goes to the view
    Mutex timeMutex_;
    std::function<std::tm()> now_ GUARDED_BY(timeMutex_);

    std::unique_ptr<session::Session> session_;  // last: its threads go first
};

}  // namespace verdanthos::ui
