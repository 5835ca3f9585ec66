#include "ui/wx/my_usb_hid_test_app_dlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "res/dialog_layout.h"
#include "res/resource.h"
#include "res/strings.h"
#include "res/verdanthos_icon.xpm"
#include "ui/default_extension.h"
#include "ui/wx/accessible_gtk.h"
#include "ui/wx/limited_edit.h"
#include "ui/wx/update_file_drop.h"

namespace verdanthos::ui {
namespace {

wxString FromUtf8(std::string_view text) {
    return wxString::FromUTF8(text.data(), text.size());
}

bool ShowUpdateFileDialog(wxWindow* owner, wxString& path, wxString& name) {
    // No "must exist": a typed name of a missing file is taken, and Update reports it.
    // GTK's pattern tells letter case apart, Windows' does not: VERDANTHOS.LED shows too.
    wxFileDialog dialog(owner, wxFileSelectorPromptStr, wxString(), wxString(),
                        FromUtf8(res::kUpdateFileFilter).BeforeLast('|') + "|*.[Ll][Ee][Dd]",
                        wxFD_OPEN);
    if (dialog.ShowModal() != wxID_OK) {
        return false;
    }
    // wx has no default extension: added as the Windows dialog adds it to a typed name.
    const ChosenFile chosen = WithDefaultExtension(
        {std::string(dialog.GetPath().ToUTF8()), std::string(dialog.GetFilename().ToUTF8())},
        res::kUpdateFileDefaultExtension, [](const std::string& typed) {
            std::error_code ignored;
            return std::filesystem::exists(std::filesystem::path(typed), ignored);
        });
    path = wxString::FromUTF8(chosen.path);
    name = wxString::FromUTF8(chosen.name);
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

// What GTK's sunken frame takes from the log pane's height: one pixel above the text and
// one below. wx reports the border style's nominal size instead, so it is fixed here; the
// layout test catches a theme that draws it otherwise.
constexpr int kLogFrame = 2;

// The log pane keeps the template's height; the part of it below the last whole line is
// a strip of the text view's own, outside the scrolled text, or the top line would be
// cut once the log scrolls to its end. GTK is loaded with the toolkit; its headers are
// not part of the build.
void KeepWholeLinesInView(wxTextCtrl& log, int height, int lineHeight) {
    using SetBorderWindowSize = void (*)(void* view, int window, int size);
    constexpr int kTextWindowBottom = 6;  // GTK_TEXT_WINDOW_BOTTOM
    const auto setSize = reinterpret_cast<SetBorderWindowSize>(
        dlsym(RTLD_DEFAULT, "gtk_text_view_set_border_window_size"));
    const int text = height - kLogFrame;
    if (setSize != nullptr && lineHeight > 0 && text > lineHeight) {
        setSize(log.GetConnectWidget(), kTextWindowBottom, text % lineHeight);
    }
}

// The screen's room for the window (its work area, less the window's frame).
wxSize ScreenRoom(const wxTopLevelWindow& window) {
    const int index = wxDisplay::GetFromWindow(&window);
    const wxRect area =
        wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
    return area.GetSize() - (window.GetSize() - window.GetClientSize());
}

// GObject's signal connection and the handler of GTK's "destroy-event", as the C library
// declares them. The toolkit has loaded GObject; its headers are not part of the build.
using SignalConnect = unsigned long (*)(void* instance, const char* signal, void (*handler)(),
                                        void* data, void (*destroyData)(void*, void*), int flags);

extern "C" int OnToplevelDestroyEvent(void* /*widget*/, void* /*event*/, void* dialog) {
    static_cast<CMyUsbHidTestAppDlg*>(dialog)->OnDestroyedFromOutside();
    return 1;  // handled: GTK keeps the widgets
}

}  // namespace

CMyUsbHidTestAppDlg::CMyUsbHidTestAppDlg(link::HidBus& bus, wxWindow* parent)
    : m_hIcon(verdanthos_icon_xpm),
      m_inbox(*this, [](Task& task) { task(); }),
      m_chooseFile(ShowUpdateFileDialog),
      m_bell([] { wxBell(); }),
      m_endTimer(this) {
    const res::DialogTemplate& layout = res::kMainDialog;
    // A modal frame at the template's size: no sizing border, no minimise or maximise box.
    Create(parent, layout.id, FromUtf8(layout.caption), wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT);
    FitTemplateFont(layout);
    SetClientSize(ConvertDialogToPixels(wxSize(layout.size.cx, layout.size.cy)));
    // The theme's colours, fixed as the window's own once (the controls, made after, do not
    // inherit them): GTK otherwise looks them up again for every paint that passes through
    // the dialog, which is most of the bar's repaint during a download.
    SetOwnForegroundColour(GetForegroundColour());
    SetOwnBackgroundColour(GetBackgroundColour());
    CreateControls();
    SetIcon(m_hIcon);
    WatchForDestructionFromOutside();
    m_restartTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_controller->OnRestartTimer(); });
    m_controller = std::make_unique<MainWindowController>(bus, *this);
    // A .led file dropped on the window, or on its log pane, which covers most of it.
    for (wxWindow* target : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(m_log)}) {
        target->SetDropTarget(new CUpdateFileDropTarget(
            [this](const ChosenFile& file) { return m_controller->ChooseFile(file); },
            [this] { return m_bTakesFiles; }, [this] { m_bell(); }));
    }
}

CMyUsbHidTestAppDlg::~CMyUsbHidTestAppDlg() {
    // Closes the device and joins the session thread; nothing is posted to us after it.
    m_controller.reset();
    ShowClosePending(false);
    m_endTimer.Stop();
    m_restartTimer.Stop();
    m_inbox.Detach();
}

void CMyUsbHidTestAppDlg::FitTemplateFont(const res::DialogTemplate& layout) {
    // Dialog units follow the font. Where the window at the template's font would not fit
    // the screen (a large scale on a small one) the font, and so every dialog unit, is
    // made smaller until it fits: all of it in view, in the template's proportions, every
    // text within its control, rather than cut off at the screen's edge.
    constexpr double kSmallestPoints = 4;
    constexpr double kPointStep = 0.25;
    wxFont font(wxFontInfo(layout.fontPoints).FaceName(FromUtf8(layout.fontFace)));
    SetFont(font);
    const wxSize room = ScreenRoom(*this);
    const wxSize client(layout.size.cx, layout.size.cy);
    for (double points = layout.fontPoints - kPointStep; points >= kSmallestPoints;
         points -= kPointStep) {
        const wxSize needed = ConvertDialogToPixels(client);
        if (needed.x <= room.x && needed.y <= room.y) {
            break;
        }
        font.SetFractionalPointSize(points);
        SetFont(font);
    }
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
                // Tab passes over a button without a tab stop (Exit): it cycles Open,
                // the log pane and Update.
                if (!(control.style & res::kTabStop)) {
                    window->DisableFocusFromKeyboard();
                }
                break;
            case res::ControlKind::Edit:
                if (control.style & res::kMultiLine) {
                    m_log =
                        new wxTextCtrl(this, control.id, text, pos, size, EditStyle(control.style));
                    KeepWholeLinesInView(*m_log, size.y, m_log->GetTextExtent("Ag").y);
                    SetAccessibleName(m_log->GetConnectWidget(), std::string(res::kLogPaneName));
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

void CMyUsbHidTestAppDlg::WatchForDestructionFromOutside() {
    // Another X client (xkill, xdotool windowclose) may destroy the window. GTK then tears
    // the toplevel's widgets down under wx unless the event is handled, and the next log
    // line would write into a dead one.
    const auto connect =
        reinterpret_cast<SignalConnect>(dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
    if (connect == nullptr || GetHandle() == nullptr) {
        return;
    }
    connect(GetHandle(), "destroy-event", reinterpret_cast<void (*)()>(OnToplevelDestroyEvent),
            this, nullptr, 0);
}

void CMyUsbHidTestAppDlg::OnDestroyedFromOutside() {
    if (m_bGone || !m_controller) {
        return;
    }
    // Nothing shows any more; the widgets live on and take what the update still reports
    // until it has ended, and then the window ends as the close box would end it.
    m_bGone = true;
    m_controller->OnClose(true);
}

wxTextCtrl& CMyUsbHidTestAppDlg::Field(IdField field) {
    return *wxStaticCast(FindWindow(ControlId(field)), wxTextCtrl);
}

void CMyUsbHidTestAppDlg::AppendLogText(const std::string& text) {
    // Appending rather than rewriting the whole text keeps a long log cheap; the pane
    // then scrolls so that the end is in view.
    m_log->AppendText(wxString::FromUTF8(text));
    m_log->ShowPosition(m_log->GetLastPosition());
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
    m_progress.SetLabel(wxString::FromUTF8(label));
}

void CMyUsbHidTestAppDlg::ShowProgress(bool visible) {
    m_progress.Show(visible);
}

std::string CMyUsbHidTestAppDlg::GetFieldText(IdField field) {
    return Field(field).GetValue().utf8_string();
}

void CMyUsbHidTestAppDlg::SetFieldText(IdField field, const std::string& text) {
    Field(field).ChangeValue(wxString::FromUTF8(text));
}

void CMyUsbHidTestAppDlg::LimitFieldText(IdField field, int chars) {
    static_cast<CLimitedEdit&>(Field(field)).LimitText(chars);
}

void CMyUsbHidTestAppDlg::ShowWarning(const std::string& message) {
    if (m_bGone) {
        return;  // no owner left to show a box over, nobody to close it
    }
    wxMessageDialog warning(this, wxString::FromUTF8(message), wxTheApp->GetAppName(),
                            wxOK | wxICON_WARNING);
    warning.ShowModal();
}

void CMyUsbHidTestAppDlg::ShowMessage(const std::string& message) {
    if (m_bGone) {
        return;
    }
    wxMessageDialog box(this, wxString::FromUTF8(message), wxTheApp->GetAppName(),
                        wxOK | wxICON_NONE);
    box.ShowModal();
}

void CMyUsbHidTestAppDlg::FocusField(IdField field) {
    wxTextCtrl& edit = Field(field);
    edit.SetFocus();
    // A GTK entry keeps its caret in view by itself; moving the caret there explicitly
    // would drop the selection.
    edit.SelectAll();
}

void CMyUsbHidTestAppDlg::EnableButtons(const ButtonState& state) {
    const std::pair<int, bool> buttons[] = {{res::IDC_OPEN, state.openAndUpdate},
                                            {res::IDC_UPDATE, state.openAndUpdate},
                                            {res::IDC_EXIT, state.exit}};
    wxWindow* focus = FindFocus();
    for (const auto& [id, enabled] : buttons) {
        wxWindow* button = FindWindow(id);
        if (!enabled && focus == button) {
            // Update pressed, by mouse or keyboard. A greyed button drops the focus and
            // GTK leaves none: the keys, Escape among them, would reach no control. The
            // log pane stays enabled and takes it meanwhile.
            m_disabledFocus = id;
            m_log->SetFocus();
        }
        button->Enable(enabled);
    }
    // The button gets the focus back unless the user moved it on from the log pane.
    if (m_disabledFocus != 0 && FindWindow(m_disabledFocus)->IsEnabled()) {
        const wxWindow* now = FindFocus();
        if (!now || now == this || now == m_log) {
            FindWindow(m_disabledFocus)->SetFocus();
        }
        m_disabledFocus = 0;
    }
    // A file dropped while Open does nothing is refused as the pointer crosses the window.
    m_bTakesFiles = state.openAndUpdate;
}

void CMyUsbHidTestAppDlg::ShowClosePending(bool pending) {
    pending = pending && !m_bGone;  // a window destroyed from outside shows nothing
    if (pending == m_bClosePending) {
        return;
    }
    m_bClosePending = pending;
    // The pointer says the window has heard and works on; it still scrolls and moves.
    if (pending) {
        static const wxCursor working(wxCURSOR_ARROWWAIT);
        wxBeginBusyCursor(&working);
    } else {
        wxEndBusyCursor();
    }
}

std::optional<ChosenFile> CMyUsbHidTestAppDlg::AskForUpdateFile() {
    wxString path;
    wxString name;
    if (!m_chooseFile || !m_chooseFile(this, path, name)) {
        return std::nullopt;
    }
    return ChosenFile{path.utf8_string(), name.utf8_string()};
}

void CMyUsbHidTestAppDlg::EndDialogWith(DialogResult result) {
    const int code = result == DialogResult::Exit ? wxID_EXIT : wxID_CANCEL;
    if (IsModal()) {
        EndModal(code);
    } else {
        SetReturnCode(code);
        Hide();
    }
}

void CMyUsbHidTestAppDlg::PostToWindow(std::function<void()> task) {
    m_inbox.Post(std::move(task));
}

void CMyUsbHidTestAppDlg::StartEndTimer(std::chrono::milliseconds period) {
    m_endTimer.Start(static_cast<int>(period.count()));
}

void CMyUsbHidTestAppDlg::StopEndTimer() {
    m_endTimer.Stop();
}

void CMyUsbHidTestAppDlg::StartRestartTimer(std::chrono::milliseconds delay) {
    m_restartTimer.StartOnce(static_cast<int>(delay.count()));
}

void CMyUsbHidTestAppDlg::StopRestartTimer() {
    m_restartTimer.Stop();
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
    m_controller->OnShowWindow(event.IsShown());
}

void CMyUsbHidTestAppDlg::OnExit(wxCommandEvent&) {
    m_controller->OnExit();
}

void CMyUsbHidTestAppDlg::OnClose(wxCloseEvent& event) {
    if (!m_controller->OnClose(event.CanVeto())) {
        event.Veto();
    }
}

void CMyUsbHidTestAppDlg::OnOpen(wxCommandEvent&) {
    m_controller->OnOpen();
}

void CMyUsbHidTestAppDlg::OnUpdate(wxCommandEvent&) {
    m_controller->OnUpdate();
}

void CMyUsbHidTestAppDlg::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() != WXK_ESCAPE || event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    m_controller->OnCancel();
}

void CMyUsbHidTestAppDlg::OnEndTimer(wxTimerEvent&) {
    m_controller->OnEndTimer();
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
