// The main window on wxWidgets: Open, Update and Exit, the log pane, the progress bar and
// the hidden identifier fields. A view only: it builds the controls from dialog template
// 102, hands its events to the controller, which holds the window's rules, and draws what
// the controller asks for. Nothing here waits for the session thread.
#pragma once

#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <functional>
#include <memory>

#include "bus/hid_bus.h"
#include "res/dialog_layout.h"
#include "ui/main_window_controller.h"
#include "ui/main_window_view.h"
#include "ui/wx/gui_inbox.h"
#include "ui/wx/text_progress_ctrl.h"

namespace verdanthos::ui {

// The main window (the dialog class keeps its old name).
class CMyUsbHidTestAppDlg : public wxDialog, public MainWindowView {
public:
    // Builds dialog template 102 and the controller with its session over the bus; the
    // start-up sequence runs on the first show. The bus must outlive the dialog.
    explicit CMyUsbHidTestAppDlg(link::HidBus& bus, wxWindow* parent = nullptr);
    ~CMyUsbHidTestAppDlg() override;

    MainWindowController& Controller() { return *m_controller; }

    // Open asks this for the file; false means cancelled. The default is the file chooser.
    using FileChooser = std::function<bool(wxWindow* owner, wxString& path, wxString& name)>;
    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // How a refused drop is told; the default rings the display's bell.
    void SetBell(std::function<void()> bell) { m_bell = std::move(bell); }
    bool ClosePendingShown() const { return m_bClosePending; }

    CTextProgressCtrl m_progress;

    // The X window was destroyed by another client: treated as a close.
    void OnDestroyedFromOutside();
    bool DestroyedFromOutside() const { return m_bGone; }

    // MainWindowView.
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
    using Task = std::function<void()>;

    void FitTemplateFont(const res::DialogTemplate& layout);
    void CreateControls();
    void WatchForDestructionFromOutside();
    wxTextCtrl& Field(IdField field);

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
    bool m_bGone = false;          // destroyed from outside
    int m_disabledFocus = 0;       // the button that had the focus when the buttons went grey
    bool m_bTakesFiles = true;     // a dropped file is chosen (Open would act)
    bool m_bClosePending = false;  // the busy pointer is up
    GuiInbox<Task> m_inbox;
    FileChooser m_chooseFile;
    std::function<void()> m_bell;
    wxTimer m_endTimer;
    wxTimer m_restartTimer;  // its own handler: the event table's timer entry is the end timer's
    std::unique_ptr<MainWindowController> m_controller;  // last: goes first

    wxDECLARE_EVENT_TABLE();
};

}  // namespace verdanthos::ui
