#include "ui/wx/my_usb_hid_test_app_dlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/thread.h>

#include "res/dialog_layout.h"
#include "res/resource.h"
#include "res/strings.h"
#include "res/verdanthos_icon.xpm"
#include "ui/wx/identifier_fields.h"
#include "platform/platform.h"
#include "session/backend.h"
#include "update/log_format.h"

namespace verdanthos::ui {
namespace {

wxString FromUtf8(std::string_view text) {
    return wxString::FromUTF8(text.data(), text.size());
}

bool ShowUpdateFileDialog(wxWindow* owner, wxString& path, wxString& name) {
    // No "must exist": a typed name of a missing file is taken, and Update reports it.
    wxFileDialog dialog(owner, wxFileSelectorPromptStr, wxString(), wxString(),
                        FromUtf8(res::kUpdateFileFilter), wxFD_OPEN);
    if (dialog.ShowModal() != wxID_OK) {
        return false;
    }
    path = dialog.GetPath();
    name = dialog.GetFilename();
    return true;
}

long EditStyle(std::uint32_t style) {
    long wx = (style & res::kBorder) ? wxBORDER_SUNKEN : wxBORDER_NONE;
    if (style & res::kMultiLine) {
        // A multi-line wx text control takes Return and scrolls to its caret by itself.
        wx |= wxTE_MULTILINE;
    }
    if (style & res::kReadOnly) {
        wx |= wxTE_READONLY;
    }
    if (style & res::kVScroll) {
        wx |= wxVSCROLL;
    }
    return wx;
}

}  // namespace

CMyUsbHidTestAppDlg::CMyUsbHidTestAppDlg(link::HidBus& bus, wxWindow* parent)
    : m_hIcon(verdanthos_icon_xpm),
      m_inbox(*this, [this](InboxItem& item) { Handle(item); }),
      m_chooseFile(ShowUpdateFileDialog),
      m_endTimer(this) {
    const res::DialogTemplate& layout = res::kMainDialog;
    // No minimise or maximise box, no resizing: the layout is fixed.
    Create(parent, layout.id, FromUtf8(layout.caption), wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT);
    SetFont(wxFont(wxFontInfo(layout.fontPoints).FaceName(FromUtf8(layout.fontFace))));
    SetClientSize(ConvertDialogToPixels(wxSize(layout.size.cx, layout.size.cy)));
    CreateControls();
    SetIcon(m_hIcon);

    session::SessionEvents events;
    events.log = [this](const session::LogEvent& event) {
        m_inbox.Post(FormatLogLine(event.text, event.timeFlag, event.lineBreakFlag,
                                   event.timeFlag == 1 ? TimeText(event.localTime) : std::string()));
    };
    events.progress = [this](const session::ProgressEvent& event) { m_inbox.Post(event); };
    events.finished = [this](UpdateOutcome outcome) { m_inbox.Post(outcome); };
    m_session = std::make_unique<session::Session>(bus, *this, std::move(events));
}

CMyUsbHidTestAppDlg::~CMyUsbHidTestAppDlg() {
    m_endTimer.Stop();
    BeginClosing();
    m_inbox.Detach();
    // Closes the device and joins the session thread; nothing of it waits for us now.
    m_session.reset();
}

void CMyUsbHidTestAppDlg::CreateControls() {
    bool focused = false;
    for (const res::ControlTemplate& control : res::kMainDialogControls) {
        const wxPoint pos = ConvertDialogToPixels(wxPoint(control.rect.x, control.rect.y));
        const wxSize size = ConvertDialogToPixels(wxSize(control.rect.cx, control.rect.cy));
        const wxString text = FromUtf8(control.text);
        wxWindow* window = nullptr;
        switch (control.kind) {
            case res::ControlKind::PushButton:
                window = new wxButton(this, control.id, text, pos, size);
                if (!(control.style & res::kTabStop)) {
                    window->DisableFocusFromKeyboard();
                }
                break;
            case res::ControlKind::Edit:
                if (control.style & res::kMultiLine) {
                    m_log =
                        new wxTextCtrl(this, control.id, text, pos, size, EditStyle(control.style));
                    window = m_log;
                } else {
                    window =
                        new CLimitedEdit(this, control.id, pos, size, EditStyle(control.style));
                }
                break;
            case res::ControlKind::Label:
                window =
                    new wxStaticText(this, control.id == res::IDC_STATIC ? wxID_STATIC : control.id,
                                     text, pos, size);
                break;
            case res::ControlKind::ProgressBar:
                m_progress.Create(this, control.id, pos, size,
                                  (control.style & res::kBorder) ? wxBORDER_SIMPLE : wxBORDER_NONE,
                                  text);
                window = &m_progress;
                break;
        }
        if (control.style & res::kHidden) {
            window->Hide();
        }
        // The dialog opens with the focus on its first tab stop.
        if (!focused && (control.style & res::kTabStop) && !(control.style & res::kHidden)) {
            window->SetFocus();
            focused = true;
        }
    }
}

void CMyUsbHidTestAppDlg::Handle(InboxItem& item) {
    if (const auto* line = std::get_if<std::string>(&item)) {
        AppendLine(wxString::FromUTF8(*line));
    } else if (const auto* progress = std::get_if<session::ProgressEvent>(&item)) {
        switch (progress->kind) {
            case session::ProgressEvent::Kind::Pos:
                m_progress.SetPos(progress->pos);
                break;
            case session::ProgressEvent::Kind::Label:
                m_progress.SetLabel(wxString::FromUTF8(progress->label));
                break;
            case session::ProgressEvent::Kind::Show:
                m_progress.Show(progress->visible);
                break;
        }
    } else if (const auto* outcome = std::get_if<UpdateOutcome>(&item)) {
        m_lastOutcome = *outcome;
        ++m_nFinished;
    } else if (auto* task = std::get_if<std::function<void()>>(&item)) {
        (*task)();
    }
}

void CMyUsbHidTestAppDlg::AppendLog(const wxString& text, int timeFlag, int lineBreakFlag) {
    const std::string line = FormatLogLine(text.utf8_string(), timeFlag, lineBreakFlag,
                                           timeFlag == 1 ? TimeText(platform::LocalTimeNow()) : std::string());
    if (wxThread::IsMain()) {
        AppendLine(wxString::FromUTF8(line));
    } else {
        m_inbox.Post(line);
    }
}

void CMyUsbHidTestAppDlg::AppendLog(const char* text, int timeFlag, int lineBreakFlag) {
    AppendLog(wxString::FromUTF8(text ? text : ""), timeFlag, lineBreakFlag);
}

void CMyUsbHidTestAppDlg::AppendLine(const wxString& line) {
    // Appending rather than rewriting the whole text keeps a long log cheap; the pane
    // then scrolls so that the end is in view.
    m_log->AppendText(line);
    m_log->ShowPosition(m_log->GetLastPosition());
}

void CMyUsbHidTestAppDlg::ValidateIdFields(link::Identifiers& ids) {
    if (wxThread::IsMain()) {
        ValidateIdFields();
        ids = m_ids;
        return;
    }
    std::unique_lock lock(m_idMutex);
    if (!m_bClosing) {
        const std::uint64_t ticket = ++m_nIdAsked;
        m_inbox.Post(std::function<void()>([this] { AnswerIdRequest(); }));
        m_idAnswered.wait(lock, [&] { return m_nIdDone >= ticket || m_bClosing; });
    }
    ids = m_idsShared;
}

void CMyUsbHidTestAppDlg::AnswerIdRequest() {
    {
        std::lock_guard lock(m_idMutex);
        if (m_bClosing) {
            return;
        }
    }
    ValidateIdFields();
    std::lock_guard lock(m_idMutex);
    m_idsShared = m_ids;
    m_nIdDone = m_nIdAsked;
    m_idAnswered.notify_all();
}

void CMyUsbHidTestAppDlg::BeginClosing() {
    std::lock_guard lock(m_idMutex);
    m_bClosing = true;
    m_idAnswered.notify_all();
}

bool CMyUsbHidTestAppDlg::UpdateBusy() const {
    return m_bUpdateQueued.load() || (m_session && m_session->UpdateRunning());
}

void CMyUsbHidTestAppDlg::CloseDialog(int result) {
    m_endTimer.Stop();
    m_pendingEnd = PendingEnd::None;
    BeginClosing();
    if (IsModal()) {
        EndModal(result);
    } else {
        SetReturnCode(result);
        Hide();
    }
}

void CMyUsbHidTestAppDlg::Defer(PendingEnd end) {
    if (end > m_pendingEnd) {
        m_pendingEnd = end;
    }
    if (!m_endTimer.IsRunning()) {
        m_endTimer.Start(50);
    }
}

void CMyUsbHidTestAppDlg::OnPaint(wxPaintEvent& event) {
    if (!IsIconized()) {
        event.Skip();
        return;
    }
    wxPaintDC dc(this);
    const wxSize client = GetClientSize();
    int cx = wxSystemSettings::GetMetric(wxSYS_ICON_X, this);
    int cy = wxSystemSettings::GetMetric(wxSYS_ICON_Y, this);
    if (cx <= 0 || cy <= 0) {
        cx = m_hIcon.GetWidth();
        cy = m_hIcon.GetHeight();
    }
    dc.DrawIcon(m_hIcon, (client.x - cx + 1) / 2, (client.y - cy + 1) / 2);
}

void CMyUsbHidTestAppDlg::OnShowWindow(wxShowEvent& event) {
    event.Skip();
    // The start-up sequence runs once, on the first show; later shows and hides (the
    // dialog closing) leave the session alone.
    if (!event.IsShown() || m_bStarted) {
        return;
    }
    m_bStarted = true;

    const struct {
        int id;
        std::string text;
    } defaults[] = {{res::IDC_VID, session::DefaultVidText()},
                    {res::IDC_PID, session::DefaultPidText()},
                    {res::IDC_PVN, std::string(res::kDefaultPvn)}};
    for (const auto& field : defaults) {
        auto* edit = static_cast<CLimitedEdit*>(FindWindow(field.id));
        edit->ChangeValue(wxString::FromUTF8(field.text));
        edit->LimitText(res::kIdFieldLimit);
    }

    m_progress.SetRange(0, 100);
    m_progress.SetStep(1);
    m_progress.SetPos(0);
    m_progress.Hide();

    // Transport threads, device notifications and the first scan, on the session thread.
    m_session->Start();
}

void CMyUsbHidTestAppDlg::OnExit(wxCommandEvent&) {
    if (UpdateBusy()) {
        return;  // the running update owns the link
    }
    m_session->Close();
    CloseDialog(wxID_EXIT);
}

void CMyUsbHidTestAppDlg::OnClose(wxCloseEvent& event) {
    if (UpdateBusy() && event.CanVeto()) {
        // Closing now would close the device under the download: close when it ends.
        event.Veto();
        Defer(PendingEnd::Close);
        return;
    }
    m_session->Close();
    CloseDialog(wxID_CANCEL);
}

void CMyUsbHidTestAppDlg::OnOpen(wxCommandEvent&) {
    if (UpdateBusy()) {
        return;
    }
    wxString path;
    wxString name;
    if (!m_chooseFile || !m_chooseFile(this, path, name)) {
        return;
    }
    // The session stores the choice and logs it, in order with everything else.
    m_session->ChooseFile(path.utf8_string(), name.utf8_string());
}

void CMyUsbHidTestAppDlg::OnUpdate(wxCommandEvent&) {
    if (UpdateBusy()) {
        return;
    }
    m_bUpdateQueued = true;
    m_session->Update();
    m_session->Post([this] { m_bUpdateQueued = false; });
}

void CMyUsbHidTestAppDlg::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() != WXK_ESCAPE || event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    // Escape cancels without closing the device first; the session closes it on the way out.
    if (UpdateBusy()) {
        Defer(PendingEnd::Cancel);
    } else {
        CloseDialog(wxID_CANCEL);
    }
}

void CMyUsbHidTestAppDlg::OnEndTimer(wxTimerEvent&) {
    // The session posts an attempt's last lines before it counts the attempt as ended:
    // once both are done, the window has shown everything the update said.
    if (UpdateBusy() || !m_inbox.Idle()) {
        return;
    }
    const PendingEnd end = m_pendingEnd;
    if (end == PendingEnd::Close) {
        m_session->Close();
    }
    CloseDialog(wxID_CANCEL);
}

// The event table (the message map).
// clang-format off
wxBEGIN_EVENT_TABLE(CMyUsbHidTestAppDlg, wxDialog)
    EVT_PAINT(CMyUsbHidTestAppDlg::OnPaint)
    EVT_SHOW(CMyUsbHidTestAppDlg::OnShowWindow)
    EVT_BUTTON(res::IDC_EXIT, CMyUsbHidTestAppDlg::OnExit)
    EVT_CLOSE(CMyUsbHidTestAppDlg::OnClose)
    EVT_BUTTON(res::IDC_OPEN, CMyUsbHidTestAppDlg::OnOpen)
    EVT_BUTTON(res::IDC_UPDATE, CMyUsbHidTestAppDlg::OnUpdate)
    EVT_CHAR_HOOK(CMyUsbHidTestAppDlg::OnCharHook)
    EVT_TIMER(wxID_ANY, CMyUsbHidTestAppDlg::OnEndTimer)
wxEND_EVENT_TABLE()
// clang-format on

}  // namespace verdanthos::ui
