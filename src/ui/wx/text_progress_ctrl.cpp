#include "ui/wx/text_progress_ctrl.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace verdanthos::ui {

// Keeps a reference to target, which must outlive this context because the destructor still draws
// into it.
COffscreenDC::COffscreenDC(wxDC& target) : wxMemoryDC(&target), m_target(target) {
    wxCoord x = 0;
    wxCoord y = 0;
    wxCoord width = 0;
    wxCoord height = 0;
    target.GetClippingBox(&x, &y, &width, &height);
    // A clip box without area falls back to the whole target.
    if (width <= 0 || height <= 0) {
        x = 0;
        y = 0;
        target.GetSize(&width, &height);
    }
    m_rect = wxRect(x, y, width, height);
    // With nothing to cover, no bitmap is made, and the destructor's IsOk test then skips the
    // copy.
    if (m_rect.IsEmpty()) {
        return;
    }
    m_bitmap.Create(width, height, target);
    SelectObject(m_bitmap);
    // Lets callers draw in the target's own coordinates: with a clip box starting at x 30, client
    // column 30 lands in bitmap column 0.
    SetLogicalOrigin(x, y);
}

COffscreenDC::~COffscreenDC() {
    if (!m_bitmap.IsOk()) {
        return;
    }
    m_target.Blit(m_rect.x, m_rect.y, m_rect.width, m_rect.height, this, m_rect.x, m_rect.y);
    // The bitmap is a member and goes before the wxMemoryDC base, so it must be deselected here
    // first.
    SelectObject(wxNullBitmap);
}

// Each half of the label takes the colour of the opposite part, so it stands out from what lies
// behind it.
CTextProgressCtrl::CTextProgressCtrl()
    : m_crBar(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)),
      m_crBackground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)),
      m_crLabelOnBackground(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)),
      m_crLabelOnBar(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)) {
    // Every pixel is painted through the off-screen bitmap: nothing to erase first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
}

bool CTextProgressCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                               const wxSize& size, long style, const wxString& text) {
    // The text a layout gives the bar stays the window's name: the label starts empty.
    if (!wxControl::Create(parent, id, pos, size, style, wxDefaultValidator,
                           text.empty() ? wxString("progress") : text)) {
        return false;
    }
    m_accessible.Attach(GetHandle(), [this] {
        return CAccessibleBar::Reading{
            static_cast<double>(m_model.Position()), static_cast<double>(m_model.Lower()),
            static_cast<double>(m_model.Upper()), static_cast<double>(m_model.Step()),
            ShownLabel().utf8_string()};
    });
    return true;
}

void CTextProgressCtrl::SetRange(int lower, int upper) {
    m_model.SetRange(lower, upper);
    m_accessible.Changed();
}

wxString CTextProgressCtrl::ShownLabel() const {
    return m_strLabel.empty() ? wxString::Format("%d%%", m_model.Percent()) : m_strLabel;
}

void CTextProgressCtrl::GetRange(int& lower, int& upper) const {
    lower = m_model.Lower();
    upper = m_model.Upper();
}

int CTextProgressCtrl::SetPos(int position) {
    if (!GetHandle()) {
        return -1;
    }
    bool repaint = false;
    const int old = m_model.MoveTo(position, GetClientSize().x, repaint);
    if (repaint) {
        Refresh();
        Update();
    }
    if (old != position) {
        m_accessible.Changed();
    }
    return old;
}

int CTextProgressCtrl::OffsetPos(int delta) {
    return SetPos(m_model.Position() + delta);
}

// Does not wrap at the upper end: at 95 of 100, a step of 10 stores 105, which draws as full.
int CTextProgressCtrl::StepIt() {
    return SetPos(m_model.Position() + m_model.Step());
}

void CTextProgressCtrl::SetLabel(const wxString& text) {
    m_strLabel = text;
    m_accessible.Changed();
}

void CTextProgressCtrl::ShowLabel(bool show) {
    // The model is changed first, window or not; the handle decides only about the repaint.
    if (m_model.ShowLabel(show) && GetHandle()) {
        Refresh();
    }
}

bool CTextProgressCtrl::SetWindowText(const char* text) {
    const bool changed = text ? wxString::FromUTF8(text) != m_strLabel : !m_strLabel.empty();
    if (changed) {
        m_strLabel = text ? wxString::FromUTF8(text) : wxString();
        m_accessible.Changed();
        if (GetHandle()) {
            Refresh();
        }
    }
    return true;
}

int CTextProgressCtrl::GetWindowText(char* buffer, int count) const {
    if (!buffer || count <= 0) {
        return 0;
    }
    const std::string label = m_strLabel.utf8_string();
    const auto limit = static_cast<std::size_t>(count);
    const std::size_t copied = std::min(limit, label.size());
    std::memcpy(buffer, label.data(), copied);
    std::memset(buffer + copied, 0, limit - copied);
    if (copied < label.size()) {
        // Zero the bytes of a character that the count cuts in two.
        std::size_t start = copied;
        // Looks at the first byte left out: if it continues a character, walks back to that
        // character's lead byte. With bytes 61 C3 A9 and count 2, start goes from 2 to 1 and the
        // buffer ends up as 61 00, yet 2 is returned.
        while (start > 0 && (static_cast<unsigned char>(label[start]) & 0xC0) == 0x80) {
            --start;
        }
        if (start < copied) {
            std::memset(buffer + start, 0, copied - start);
        }
    }
    return static_cast<int>(copied);
}

void CTextProgressCtrl::Draw(wxDC& dc) const {
    const wxSize size = GetClientSize();
    const wxRect client(0, 0, size.x, size.y);
    const int filledRight = client.x + m_model.FilledWidth(client.width);
    const wxRect filled(client.x, client.y, filledRight - client.x, client.height);
    const wxRect unfilled(filledRight, client.y, client.GetRight() + 1 - filledRight,
                          client.height);

    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(m_crBar));
    dc.DrawRectangle(filled);
    dc.SetBrush(wxBrush(m_crBackground));
    dc.DrawRectangle(unfilled);

    if (!m_model.DrawsLabel(m_strLabel.empty())) {
        return;
    }
    wxString label = ShownLabel();
    // One line, as the bar is one line high.
    label.Replace("\r", " ");
    label.Replace("\n", " ");

    // The system font, not the dialog's: the bar draws with what the context has.
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_SYSTEM_FONT));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const struct {
        const wxRect& clip;
        const wxColour& colour;
    } parts[] = {{filled, m_crLabelOnBar}, {unfilled, m_crLabelOnBackground}};
    for (const auto& part : parts) {
        if (part.clip.IsEmpty()) {
            continue;  // no part of the label lies there
        }
        dc.SetClippingRegion(part.clip);
        dc.SetTextForeground(part.colour);
        dc.DrawLabel(label, client, wxALIGN_CENTER);
        dc.DestroyClippingRegion();
    }
}

wxSize CTextProgressCtrl::DoGetBestSize() const {
    return FromDIP(wxSize(100, 20));
}

void CTextProgressCtrl::OnEraseBkgnd(wxEraseEvent&) {
    // Nothing: painting covers every pixel, and erasing first would flicker.
}

void CTextProgressCtrl::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    ++m_nPaints;
    // Declared after dc, so it is destroyed first and copies its bitmap while dc still exists.
    COffscreenDC offscreen(dc);
    Draw(offscreen);
}

void CTextProgressCtrl::OnSize(wxSizeEvent& event) {
    event.Skip();
    m_model.Resized();
}

// The event table (the message map).
// clang-format off
wxBEGIN_EVENT_TABLE(CTextProgressCtrl, wxControl)
    EVT_ERASE_BACKGROUND(CTextProgressCtrl::OnEraseBkgnd)
    EVT_PAINT(CTextProgressCtrl::OnPaint)
    EVT_SIZE(CTextProgressCtrl::OnSize)
wxEND_EVENT_TABLE()
// clang-format on

}  // namespace verdanthos::ui
