// The main window: Open, Update and Exit, the log pane, the progress bar and the hidden
// identifier fields. It only draws and forwards: the scan, the update and every device
// exchange run on the session thread, and their log lines and progress come back as
// events, so the window keeps painting, moving and scrolling during a download.
#pragma once

#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "link/hid_bus.h"
#include "link/identifier_source.h"
#include "session/session.h"
#include "ui/wx/gui_inbox.h"
#include "ui/wx/text_progress_ctrl.h"
#include "update/update_procedure.h"

namespace verdanthos::ui {

class CMyUsbHidTestAppDlg : public wxDialog, public link::IdentifierSource {
public:
    // Builds dialog template 102 and the session over the bus; the start-up sequence
    // runs on the first show. The bus must outlive the dialog.
    explicit CMyUsbHidTestAppDlg(link::HidBus& bus, wxWindow* parent = nullptr);
    ~CMyUsbHidTestAppDlg() override;

    // Adds one message to the log pane, with " (HH:MM:SS)" when timeFlag is 1 and "\r\n"
    // when lineBreakFlag is 1, and scrolls to the end. Callable from any thread: from
    // another it reaches the pane through the window thread, in order.
    void AppendLog(const wxString& text, int timeFlag, int lineBreakFlag);
    void AppendLog(const char* text, int timeFlag, int lineBreakFlag);

    // Window thread: validates VID, PID and PVN, each with its own warning; gives the
    // result of the last.
    bool ValidateIdFields();
    // Window thread: reads field id; stores its value in *target and rewrites the field
    // in upper-case hex of at least four digits, or warns, selects the field's text and
    // keeps *target as it was.
    bool ValidateHexField(int id, const wxString& message, std::uint32_t* target);
    // Session thread (every scan): has the window thread validate the fields and waits
    // for it, unless the window is going, then answers from the last validated values.
    void ValidateIdFields(link::Identifiers& ids) override;
    // The values the fields last validated to (g_nVid, g_nPid, g_nPvn).
    const link::Identifiers& GetIds() const { return m_ids; }

    // Open asks this for the file; false means cancelled. The default is the file chooser.
    using FileChooser = std::function<bool(wxWindow* owner, wxString& path, wxString& name)>;
    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // From a press of Update until that attempt has ended, and while a scan resumes an
    // update after the module's restart. Open, Update and Exit do nothing then.
    bool UpdateBusy() const;
    // The end of the last update attempt the window has heard of, and how many it heard.
    std::optional<UpdateOutcome> LastOutcome() const { return m_lastOutcome; }
    int FinishedCount() const { return m_nFinished; }

    session::Session& GetSession() { return *m_session; }

    CTextProgressCtrl m_progress;

private:
    using InboxItem =
        std::variant<std::string, session::ProgressEvent, UpdateOutcome, std::function<void()>>;
    enum class PendingEnd { None, Cancel, Close };

    void CreateControls();
    void Handle(InboxItem& item);
    void AppendLine(const wxString& line);
    void AnswerIdRequest();
    // Ends the dialog: the modal loop if it runs one, else it hides.
    void CloseDialog(int result);
    // From now on a scan answers from the last validated values instead of waiting.
    void BeginClosing();
    // A close or Escape during an update: carried out once the attempt has ended and the
    // window has shown all it logged.
    void Defer(PendingEnd end);

    // Event handlers, in the order of the event table.
    void OnPaint(wxPaintEvent& event);
    void OnShowWindow(wxShowEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnOpen(wxCommandEvent& event);
    void OnUpdate(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnEndTimer(wxTimerEvent& event);

    wxIcon m_hIcon;
    wxTextCtrl* m_log = nullptr;
    GuiInbox<InboxItem> m_inbox;
    FileChooser m_chooseFile;
    bool m_bStarted = false;
    std::atomic<bool> m_bUpdateQueued{false};
    std::optional<UpdateOutcome> m_lastOutcome;
    int m_nFinished = 0;
    PendingEnd m_pendingEnd = PendingEnd::None;
    wxTimer m_endTimer;

    // Identifier hand-over between the session thread and the window thread.
    link::Identifiers m_ids;  // window thread only
    std::mutex m_idMutex;
    std::condition_variable m_idAnswered;
    link::Identifiers m_idsShared;  // guarded by m_idMutex: the last validated values
    std::uint64_t m_nIdAsked = 0;   // guarded by m_idMutex
    std::uint64_t m_nIdDone = 0;    // guarded by m_idMutex
    bool m_bClosing = false;        // guarded by m_idMutex

    std::unique_ptr<session::Session> m_session;  // last: its threads go first

    wxDECLARE_EVENT_TABLE();
};

}  // namespace verdanthos::ui
