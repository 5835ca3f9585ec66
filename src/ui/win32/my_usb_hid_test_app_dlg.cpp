#include "ui/win32/my_usb_hid_test_app_dlg.h"

#include <utility>
#include <vector>

#include "platform/wide_text.h"
#include "res/resource.h"
#include "ui/win32/app_title.h"
#include "ui/win32/update_file_dialog.h"
#include "ui/win32/update_file_drop.h"

namespace verdanthos::ui {
namespace {

HINSTANCE Instance() {
    return GetModuleHandleW(nullptr);
}

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    return std::wstring(text.data(), static_cast<std::size_t>(copied > 0 ? copied : 0));
}

constexpr UINT_PTR kLogPaneSubclass = 1;

}  // namespace

LRESULT CALLBACK CMyUsbHidTestAppDlg::LogPaneProc(HWND hwnd, UINT message, WPARAM wParam,
                                                  LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, LogPaneProc, kLogPaneSubclass);
    }
    LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (message == WM_GETDLGCODE && msg != nullptr && msg->message == WM_KEYDOWN &&
        msg->wParam == VK_ESCAPE) {
        result &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS);  // the dialog manager's Escape
    }
    return result;
}

CMyUsbHidTestAppDlg::CMyUsbHidTestAppDlg(link::HidBus& bus, HWND parent)
    : m_hParent(parent),
      m_hIcon(LoadIconW(Instance(), MAKEINTRESOURCEW(res::IDR_MAINFRAME))),
      m_chooseFile(ShowUpdateFileDialog),
      m_bell([] { MessageBeep(MB_ICONWARNING); }),
      m_controller(std::make_unique<MainWindowController>(bus, *this)) {}

CMyUsbHidTestAppDlg::~CMyUsbHidTestAppDlg() {
    // Closes the device and joins the session thread; nothing is posted to us after it.
    m_controller.reset();
    m_inbox.Detach();
    if (m_hWnd != nullptr) {
        DestroyWindow(m_hWnd);
    }
}

DialogResult CMyUsbHidTestAppDlg::DoModal() {
    m_bModal = true;
    const INT_PTR code =
        DialogBoxParamW(Instance(), MAKEINTRESOURCEW(res::IDD_MYUSBHIDTESTAPP_DIALOG), m_hParent,
                        DialogProc, reinterpret_cast<LPARAM>(this));
    m_bModal = false;
    if (!m_result) {
        m_result = code == res::IDC_EXIT ? DialogResult::Exit : DialogResult::Cancel;
    }
    return *m_result;
}

bool CMyUsbHidTestAppDlg::Create() {
    m_bModal = false;
    return CreateDialogParamW(Instance(), MAKEINTRESOURCEW(res::IDD_MYUSBHIDTESTAPP_DIALOG),
                              m_hParent, DialogProc, reinterpret_cast<LPARAM>(this)) != nullptr;
}

INT_PTR CALLBACK CMyUsbHidTestAppDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CMyUsbHidTestAppDlg*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->m_hWnd = hwnd;
        return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<CMyUsbHidTestAppDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (self == nullptr) {
        return FALSE;  // messages before WM_INITDIALOG: the defaults
    }
    if (message == WM_NCDESTROY) {
        self->m_inbox.Detach();
        self->m_hWnd = nullptr;
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        return FALSE;
    }
    return self->OnMessage(message, wParam, lParam);
}

// The message map.
INT_PTR CMyUsbHidTestAppDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            return OnPaint();
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
        case WM_SHOWWINDOW:
            OnShowWindow(wParam != FALSE);
            return FALSE;
        case WM_CLOSE:
            OnClose();
            return TRUE;
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) {
                return FALSE;
            }
            switch (LOWORD(wParam)) {
                case res::IDC_EXIT:
                    OnExit();
                    return TRUE;
                case res::IDC_OPEN:
                    OnOpen();
                    return TRUE;
                case res::IDC_UPDATE:
                    OnUpdate();
                    return TRUE;
                case IDCANCEL:
                    OnCancel();
                    return TRUE;
                case IDOK:
                    // Return on a control that is no button: nothing to do.
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_TIMER:
            OnTimer(wParam);
            return TRUE;
        case WM_DROPFILES:
            OnDropFiles(reinterpret_cast<HDROP>(wParam));
            return TRUE;
        case WM_SETCURSOR:
            if (OnSetCursor(reinterpret_cast<HWND>(wParam), LOWORD(lParam))) {
                SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            return FALSE;
        case WindowInbox::kWakeMessage:
            m_inbox.OnWake();
            return TRUE;
        default:
            (void)lParam;
            return FALSE;
    }
}

BOOL CMyUsbHidTestAppDlg::OnInitDialog() {
    m_progress.SubclassDlgItem(res::IDC_PROGRESS, m_hWnd);
    // The template gives the bar a border. A themed progress bar drops it and lets the
    // theme draw a frame; the self-painted bar draws none, so it gets its edge back.
    HWND bar = m_progress.GetSafeHwnd();
    SetWindowLongPtrW(bar, GWL_EXSTYLE, GetWindowLongPtrW(bar, GWL_EXSTYLE) | WS_EX_STATICEDGE);
    SetWindowPos(bar, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    m_inbox.Attach(m_hWnd);

    // String 101 at the end of the system menu, below a separator. Choosing it does
    // nothing beyond the default handling of a system command (WM_SYSCOMMAND is left to
    // the dialog manager).
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
        const wchar_t* text = nullptr;
        const int length =
            LoadStringW(Instance(), res::IDS_ABOUTBOX, reinterpret_cast<LPWSTR>(&text), 0);
        if (length > 0) {
            const std::wstring about(text, static_cast<std::size_t>(length));
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, res::IDM_ABOUTBOX, about.c_str());
        }
    }
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    // The log is never trimmed: lift the edit control's default limit of 32K characters.
    SendMessageW(Item(res::IDC_LOG), EM_SETLIMITTEXT, 0, 0);
    // Escape in the log pane is the dialog's Escape. A multi-line edit control in a dialog
    // wants every key and turns Escape into a close of the dialog, which would close the
    // device as the close box does; the pane has the focus whenever Update is grey.
    SetWindowSubclass(Item(res::IDC_LOG), LogPaneProc, kLogPaneSubclass, 0);
    // A .led file dropped on the window, or on its log pane, which covers most of it.
    DragAcceptFiles(m_hWnd, TRUE);
    return TRUE;  // the focus goes to the first tab stop, Open
}

bool CMyUsbHidTestAppDlg::OnPaint() {
    if (!IsIconic(m_hWnd)) {
        return false;  // the dialog's own painting
    }
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client{};
    GetClientRect(m_hWnd, &client);
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    const int x = (client.right - client.left - cx + 1) / 2;
    const int y = (client.bottom - client.top - cy + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
    return true;
}

void CMyUsbHidTestAppDlg::OnShowWindow(bool shown) {
    m_controller->OnShowWindow(shown);
}

void CMyUsbHidTestAppDlg::OnExit() {
    m_controller->OnExit();
}

void CMyUsbHidTestAppDlg::OnClose() {
    // Refused while an update runs: the controller ends the dialog when it is over.
    m_controller->OnClose(true);
}

void CMyUsbHidTestAppDlg::OnOpen() {
    m_controller->OnOpen();
}

void CMyUsbHidTestAppDlg::OnUpdate() {
    m_controller->OnUpdate();
}

void CMyUsbHidTestAppDlg::OnCancel() {
    m_controller->OnCancel();
}

void CMyUsbHidTestAppDlg::OnTimer(UINT_PTR id) {
    if (id == kEndTimer) {
        m_controller->OnEndTimer();
    } else if (id == kRestartTimer) {
        StopRestartTimer();  // a window timer repeats: this one fires once
        m_controller->OnRestartTimer();
    } else if (id == WindowInbox::kResumeTimer) {
        m_inbox.OnResumeTimer();
    }
}

void CMyUsbHidTestAppDlg::OnDropFiles(HDROP drop) {
    const std::optional<ChosenFile> file = DroppedUpdateFile(drop);
    DragFinish(drop);
    if (!file || !m_controller->ChooseFile(*file)) {
        m_bell();  // refused: the wrong kind of file, or an update runs
    }
}

void CMyUsbHidTestAppDlg::AppendLogText(const std::string& text) {
    // Appending at the end rather than rewriting the whole text keeps a long log cheap;
    // then the pane scrolls down by its line count, so that the end is in view.
    HWND log = Item(res::IDC_LOG);
    const LRESULT end = GetWindowTextLengthW(log);
    SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(end), end);
    const std::wstring wide = platform::ToWide(text);
    SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
    const LRESULT lines = SendMessageW(log, EM_GETLINECOUNT, 0, 0);
    SendMessageW(log, EM_LINESCROLL, 0, lines);
}

void CMyUsbHidTestAppDlg::SetProgressRange(int lower, int upper) {
    m_progress.SetRange(lower, upper);
}

void CMyUsbHidTestAppDlg::SetProgressStep(int step) {
    m_progress.SetStep(step);
}

void CMyUsbHidTestAppDlg::SetProgressPos(int pos) {
    m_progress.SetPos(pos);
}

void CMyUsbHidTestAppDlg::SetProgressLabel(const std::string& label) {
    m_progress.SetLabel(platform::ToWide(label));
}

void CMyUsbHidTestAppDlg::ShowProgress(bool visible) {
    ShowWindow(m_progress.GetSafeHwnd(), visible ? SW_SHOW : SW_HIDE);
}

std::string CMyUsbHidTestAppDlg::GetFieldText(IdField field) {
    return platform::ToUtf8(WindowText(Item(ControlId(field))));
}

void CMyUsbHidTestAppDlg::SetFieldText(IdField field, const std::string& text) {
    SetWindowTextW(Item(ControlId(field)), platform::ToWide(text).c_str());
}

void CMyUsbHidTestAppDlg::LimitFieldText(IdField field, int chars) {
    SendMessageW(Item(ControlId(field)), EM_SETLIMITTEXT, static_cast<WPARAM>(chars), 0);
}

void CMyUsbHidTestAppDlg::ShowWarning(const std::string& message) {
    MessageBoxW(m_hWnd, platform::ToWide(message).c_str(), ApplicationTitle().c_str(),
                MB_OK | MB_ICONWARNING);
}

void CMyUsbHidTestAppDlg::ShowMessage(const std::string& message) {
    MessageBoxW(m_hWnd, platform::ToWide(message).c_str(), ApplicationTitle().c_str(), MB_OK);
}

void CMyUsbHidTestAppDlg::FocusField(IdField field) {
    HWND edit = Item(ControlId(field));
    SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

void CMyUsbHidTestAppDlg::EnableButtons(const ButtonState& state) {
    if (m_hWnd == nullptr) {
        return;
    }
    const std::pair<int, bool> buttons[] = {{res::IDC_OPEN, state.openAndUpdate},
                                            {res::IDC_UPDATE, state.openAndUpdate},
                                            {res::IDC_EXIT, state.exit}};
    HWND focus = GetFocus();
    for (const auto& [id, enabled] : buttons) {
        HWND button = Item(id);
        if (!enabled && focus == button) {
            // Update pressed, by mouse or keyboard. A greyed button drops the focus and
            // leaves none: the keys would go to the window as system keys, which the
            // dialog manager passes by, Escape among them. The log pane stays enabled and
            // takes it meanwhile (without the dialog manager's select-all).
            m_disabledFocus = id;
            SetFocus(Item(res::IDC_LOG));
        }
        EnableWindow(button, enabled ? TRUE : FALSE);
    }
    // The button gets the focus back unless the user moved it on from the log pane.
    if (m_disabledFocus != 0 && IsWindowEnabled(Item(m_disabledFocus))) {
        HWND now = GetFocus();
        if (now == nullptr || now == m_hWnd || now == Item(res::IDC_LOG)) {
            SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(m_disabledFocus)),
                         TRUE);
        }
        m_disabledFocus = 0;
    }
    // While Open does nothing the shell shows its refusal pointer over the window.
    DragAcceptFiles(m_hWnd, state.openAndUpdate ? TRUE : FALSE);
}

void CMyUsbHidTestAppDlg::ShowClosePending(bool pending) {
    m_bClosePending = pending;
    if (m_hWnd == nullptr) {
        return;
    }
    // The pointer says the window has heard and works on; WM_SETCURSOR keeps it so over
    // every control. It changes at once when the pointer is over the window now.
    POINT at{};
    RECT window{};
    if (GetCursorPos(&at) && GetWindowRect(m_hWnd, &window) && PtInRect(&window, at)) {
        SetCursor(LoadCursorA(nullptr, pending ? IDC_APPSTARTING : IDC_ARROW));
    }
}

bool CMyUsbHidTestAppDlg::OnSetCursor(HWND over, UINT hitTest) {
    if (!m_bClosePending || hitTest != HTCLIENT || over == nullptr) {
        return false;  // the controls' own pointers
    }
    SetCursor(LoadCursorA(nullptr, IDC_APPSTARTING));
    return true;
}

std::optional<ChosenFile> CMyUsbHidTestAppDlg::AskForUpdateFile() {
    if (!m_chooseFile) {
        return std::nullopt;
    }
    return m_chooseFile(m_hWnd);
}

void CMyUsbHidTestAppDlg::EndDialogWith(DialogResult result) {
    m_result = result;
    if (m_hWnd == nullptr) {
        return;
    }
    if (m_bModal) {
        EndDialog(m_hWnd, result == DialogResult::Exit ? res::IDC_EXIT : IDCANCEL);
    } else {
        ShowWindow(m_hWnd, SW_HIDE);
    }
}

void CMyUsbHidTestAppDlg::PostToWindow(std::function<void()> task) {
    m_inbox.Post(std::move(task));
}

void CMyUsbHidTestAppDlg::StartEndTimer(std::chrono::milliseconds period) {
    SetTimer(m_hWnd, kEndTimer, static_cast<UINT>(period.count()), nullptr);
}

void CMyUsbHidTestAppDlg::StopEndTimer() {
    if (m_hWnd != nullptr) {
        KillTimer(m_hWnd, kEndTimer);
    }
}

void CMyUsbHidTestAppDlg::StartRestartTimer(std::chrono::milliseconds delay) {
    if (m_hWnd != nullptr) {
        SetTimer(m_hWnd, kRestartTimer, static_cast<UINT>(delay.count()), nullptr);
    }
}

void CMyUsbHidTestAppDlg::StopRestartTimer() {
    if (m_hWnd != nullptr) {
        KillTimer(m_hWnd, kRestartTimer);
    }
}

}  // namespace verdanthos::ui
