// The main window on Win32: dialog template 102 from the program's resources, with Open,
// Update and Exit, the log pane, the self-painted progress bar and the hidden identifier
// fields. A view only: it hands its messages to the controller, which holds the window's
// rules, and draws what the controller asks for. Texts cross the view interface as UTF-8
// and meet Windows as UTF-16. Nothing here waits for the session thread: what the
// session reports arrives as posted messages.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bus/hid_bus.h"
#include "ui/main_window_controller.h"
#include "ui/main_window_view.h"
#include "ui/win32/text_progress_ctrl.h"
#include "ui/win32/win32_window_headers.h"
#include "ui/win32/window_inbox.h"

namespace verdanthos::ui {

// The main window (the dialog class keeps its old name).
class CMyUsbHidTestAppDlg : public MainWindowView {
public:
    // The timer that drives the controller's deferred end.
    static constexpr UINT_PTR kEndTimer = 0x7E02;
    // The one-shot timer of the module's restart timeout.
    static constexpr UINT_PTR kRestartTimer = 0x7E03;

    // Loads the icon and builds the controller with its session over the bus; the window
    // comes with DoModal or Create, and the start-up sequence runs when it is first
    // shown. The bus must outlive the dialog.
    explicit CMyUsbHidTestAppDlg(link::HidBus& bus, HWND parent = nullptr);
    ~CMyUsbHidTestAppDlg() override;
    CMyUsbHidTestAppDlg(const CMyUsbHidTestAppDlg&) = delete;
    CMyUsbHidTestAppDlg& operator=(const CMyUsbHidTestAppDlg&) = delete;

    // Runs the dialog modally until Exit, the close box or Escape ends it.
    DialogResult DoModal();
    // Creates the dialog modeless; the template makes it visible at once. The caller runs
    // the message loop (tests, the screenshot). False when the window could not be made.
    bool Create();
    HWND GetSafeHwnd() const { return m_hWnd; }
    // How the dialog ended, once it has.
    std::optional<DialogResult> Result() const { return m_result; }

    MainWindowController& Controller() { return *m_controller; }

    // Open asks this for the file; nullopt means cancelled. The default is the system's
    // file-open dialog.
    using FileChooser = std::function<std::optional<ChosenFile>(HWND owner)>;
    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // How a refused drop is told; the default is the system's warning sound.
    void SetBell(std::function<void()> bell) { m_bell = std::move(bell); }
    bool ClosePendingShown() const { return m_bClosePending; }

    CTextProgressCtrl m_progress;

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
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The log pane leaves Escape to the dialog manager.
    static LRESULT CALLBACK LogPaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR id, DWORD_PTR data);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Handlers, in the order of the message map.
    BOOL OnInitDialog();
    bool OnPaint();
    HICON OnQueryDragIcon() const { return m_hIcon; }
    void OnShowWindow(bool shown);
    void OnExit();
    void OnClose();
    void OnOpen();
    void OnUpdate();
    void OnCancel();
    void OnTimer(UINT_PTR id);
    // Files dropped on the window or its log pane: one ".led" file, any case, is chosen as
    // Open would choose it; anything else, or a drop while an update runs, is refused
    // with the bell.
    void OnDropFiles(HDROP drop);
    // The pointer over the window while a close waits; false leaves it to the default.
    bool OnSetCursor(HWND over, UINT hitTest);

    HWND Item(int id) const { return GetDlgItem(m_hWnd, id); }

    HWND m_hWnd = nullptr;
    HWND m_hParent;
    HICON m_hIcon;
    bool m_bModal = false;
    std::optional<DialogResult> m_result;
    WindowInbox m_inbox;
    FileChooser m_chooseFile;
    std::function<void()> m_bell;
    int m_disabledFocus = 0;       // the button that had the focus when the buttons went grey
    bool m_bClosePending = false;  // the working pointer is shown
    std::unique_ptr<MainWindowController> m_controller;  // last: goes first
};

}  // namespace verdanthos::ui
