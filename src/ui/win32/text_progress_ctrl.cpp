#include "ui/win32/text_progress_ctrl.h"

#include <algorithm>
#include <cwchar>

#include "ui/win32/offscreen_dc.h"

namespace verdanthos::ui {
namespace {

// Windows identifies a subclass by this number together with the procedure, so adding and removing
// must use the same pair.
constexpr UINT_PTR kSubclassId = 1;

int Width(const RECT& rect) {
    return rect.right - rect.left;
}

}  // namespace

CTextProgressCtrl::CTextProgressCtrl()
    : m_crBar(GetSysColor(COLOR_HIGHLIGHT)),
      m_crBackground(GetSysColor(COLOR_WINDOW)),
      m_crLabelOnBackground(GetSysColor(COLOR_HIGHLIGHT)),
      m_crLabelOnBar(GetSysColor(COLOR_WINDOW)) {}

CTextProgressCtrl::~CTextProgressCtrl() {
    // The subclass holds a raw pointer to this object; left in place, the next message would reach
    // a destroyed object.
    Detach();
}

bool CTextProgressCtrl::SubclassDlgItem(int id, HWND parent) {
    HWND control = GetDlgItem(parent, id);
    if (control == nullptr ||
        !SetWindowSubclass(control, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) {
        return false;
    }
    // Stored only once the subclass is in place, so a failed call does not change m_hWnd.
    m_hWnd = control;
    return true;
}

void CTextProgressCtrl::Detach() {
    if (m_hWnd != nullptr) {
        RemoveWindowSubclass(m_hWnd, SubclassProc, kSubclassId);
        m_hWnd = nullptr;
    }
}

void CTextProgressCtrl::SetRange(int lower, int upper) {
    m_model.SetRange(lower, upper);
    TellCommonControl(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}

void CTextProgressCtrl::TellCommonControl(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_hWnd == nullptr) {
        return;
    }
    // The system's bar keeps the range and position for those who read them (PBM_GETPOS,
    // MSAA, UI Automation), but paints nothing: what it invalidates is validated again
    // and its own repaint ends unpainted, so the bar repaints only by its own rule. What
    // was invalid before stays invalid.
    HRGN pending = CreateRectRgn(0, 0, 0, 0);
    const bool hadPending = GetUpdateRgn(m_hWnd, pending, FALSE) > NULLREGION;
    m_bTelling = true;
    DefSubclassProc(m_hWnd, message, wParam, lParam);
    m_bTelling = false;
    ValidateRect(m_hWnd, nullptr);
    if (hadPending) {
        InvalidateRgn(m_hWnd, pending, FALSE);
    }
    DeleteObject(pending);
}

void CTextProgressCtrl::GetRange(int& lower, int& upper) const {
    lower = m_model.Lower();
    upper = m_model.Upper();
}

int CTextProgressCtrl::ClientWidth() const {
    RECT client{};
    // Without a window the rectangle stays zero, and the width handed to the model is 0.
    if (m_hWnd != nullptr) {
        GetClientRect(m_hWnd, &client);
    }
    return Width(client);
}

int CTextProgressCtrl::FilledWidth() const {
    return m_model.FilledWidth(ClientWidth());
}

int CTextProgressCtrl::SetPos(int position) {
    if (m_hWnd == nullptr || !IsWindow(m_hWnd)) {
        return -1;
    }
    bool repaint = false;
    const int old = m_model.MoveTo(position, ClientWidth(), repaint);
    TellCommonControl(PBM_SETPOS, static_cast<WPARAM>(position), 0);
    if (repaint) {
        // At once: a download that keeps the window thread busy still moves the bar.
        RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    }
    return old;
}

int CTextProgressCtrl::OffsetPos(int delta) {
    return SetPos(m_model.Position() + delta);
}

int CTextProgressCtrl::StepIt() {
    return SetPos(m_model.Position() + m_model.Step());
}

void CTextProgressCtrl::ShowLabel(bool show) {
    if (m_model.ShowLabel(show) && m_hWnd != nullptr) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

LRESULT CALLBACK CTextProgressCtrl::SubclassProc(HWND hwnd, UINT message, WPARAM wParam,
                                                 LPARAM lParam, UINT_PTR /*id*/, DWORD_PTR self) {
    auto* control = reinterpret_cast<CTextProgressCtrl*>(self);
    // The last message a window receives. The subclass has to come off here, and clearing m_hWnd
    // keeps the destructor and later SetPos calls away from a dead handle. The default handler is
    // therefore given hwnd, not the member.
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, SubclassProc, kSubclassId);
        control->m_hWnd = nullptr;
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    return control->OnMessage(message, wParam, lParam);
}

LRESULT CTextProgressCtrl::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            // The paint covers every pixel; erasing first would only flicker.
            return TRUE;
        case WM_PAINT:
            if (m_bTelling) {
                ValidateRect(m_hWnd, nullptr);  // the system bar's own repaint: none
                return 0;
            }
            OnPaint();
            return 0;
        case WM_SIZE: {
            const LRESULT result = DefSubclassProc(m_hWnd, message, wParam, lParam);
            m_model.Resized();
            return result;
        }
        case WM_SETTEXT:
            return OnSetText(wParam, lParam);
        case WM_GETTEXT:
            return OnGetText(wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(m_strLabel.size());
        default:
            return DefSubclassProc(m_hWnd, message, wParam, lParam);
    }
}

void CTextProgressCtrl::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(m_hWnd, &paint);
    ++m_nPaints;
    if (dc != nullptr) {
        RECT client{};
        GetClientRect(m_hWnd, &client);
        // Lives only in this block, so that its destructor copies the finished picture into dc
        // while dc is still valid, before EndPaint.
        COffscreenDC offscreen(dc);
        Draw(offscreen, client);
    }
    EndPaint(m_hWnd, &paint);
}

void CTextProgressCtrl::Draw(HDC dc, const RECT& client) const {
    RECT filled = client;
    // Both parts share this edge, so together they cover the client area without gap or overlap,
    // which the answer to WM_ERASEBKGND relies on. With 50 of 200 pixels filled, one part runs
    // from 0 to 50 and the other from 50 to 200.
    filled.right = client.left + m_model.FilledWidth(Width(client));
    RECT unfilled = client;
    unfilled.left = filled.right;

    SetBkColor(dc, m_crBar);
    // With ETO_OPAQUE and no text the call simply fills the rectangle with the background colour,
    // which saves creating and deleting a brush.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &filled, nullptr, 0, nullptr);
    SetBkColor(dc, m_crBackground);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &unfilled, nullptr, 0, nullptr);

    if (!m_model.DrawsLabel(m_strLabel.empty())) {
        return;
    }
    std::wstring label = m_strLabel;
    // The percentage is worked out anew for each paint and not stored, so m_strLabel stays empty
    // and the text follows the position.
    if (label.empty()) {
        wchar_t percent[16];
        std::swprintf(percent, std::size(percent), L"%d%%", m_model.Percent());
        label = percent;
    }
    // The context's own font: the control selects none.
    SetBkMode(dc, TRANSPARENT);
    const struct {
        const RECT& clip;
        COLORREF colour;
    } parts[] = {{filled, m_crLabelOnBar}, {unfilled, m_crLabelOnBackground}};
    // The whole label is drawn twice at the same place, each time clipped to one part. A letter
    // lying across the edge thus gets the bar colour's counterpart on one side and the
    // background's on the other.
    for (const auto& part : parts) {
        // Intersecting can only shrink the clip region. Without the restore at the end, the second
        // part would be cut against the first and, as they do not overlap, nothing of it would be
        // drawn.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, part.clip.left, part.clip.top, part.clip.right, part.clip.bottom);
        SetTextColor(dc, part.colour);
        RECT whole = client;
        DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &whole,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        RestoreDC(dc, saved);
    }
}

LRESULT CTextProgressCtrl::OnSetText(WPARAM wParam, LPARAM lParam) {
    const LRESULT result = DefSubclassProc(m_hWnd, WM_SETTEXT, wParam, lParam);
    const auto* text = reinterpret_cast<const wchar_t*>(lParam);
    // A null text counts as an empty one. Only a real change repaints, and without erasing,
    // because the paint covers everything.
    if ((text == nullptr && !m_strLabel.empty()) || (text != nullptr && m_strLabel != text)) {
        m_strLabel = text != nullptr ? text : L"";
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return result;
}

LRESULT CTextProgressCtrl::OnGetText(WPARAM count, LPARAM buffer) const {
    auto* out = reinterpret_cast<wchar_t*>(buffer);
    if (out == nullptr) {
        return 0;
    }
    // Counted like the label's units: a shorter label is padded with zeros up to the
    // count, a longer one fills the count without a terminator, and a surrogate pair the
    // count would cut in two becomes a zero.
    const std::size_t n = count;
    // With the label "42%" and a count of 6, three units are copied, three zeros follow and the
    // result is 3: the padding is not counted.
    std::size_t copied = std::min(n, m_strLabel.size());
    std::copy_n(m_strLabel.begin(), copied, out);
    if (copied > 0 && copied < m_strLabel.size() && IS_HIGH_SURROGATE(out[copied - 1])) {
        out[copied - 1] = L'\0';
    }
    std::fill(out + copied, out + n, L'\0');
    return static_cast<LRESULT>(std::min(n, m_strLabel.size()));
}

}  // namespace verdanthos::ui
