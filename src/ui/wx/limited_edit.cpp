/*
 * Limits typing and pasting in a text control by filtering its events before the control acts on
 * them. Both handlers compare with Room, and a limit of 0 lets everything through. Text set by the
 * program raises neither event, so it may exceed the limit.
 */
#include "ui/wx/limited_edit.h"

#include <wx/clipbrd.h>
#include <wx/utils.h>

#include <algorithm>

namespace verdanthos::ui {

CLimitedEdit::CLimitedEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                           long style)
    : wxTextCtrl(parent, id, wxString(), pos, size, style) {}

long CLimitedEdit::Room() const {
    long from = 0;
    long to = 0;
    GetSelection(&from, &to);
    return m_nLimit - (static_cast<long>(GetValue().length()) - (to - from));
}

void CLimitedEdit::OnChar(wxKeyEvent& event) {
    const wxChar typed = event.GetUnicodeKey();
    const bool inserts = typed != WXK_NONE && typed >= 32 && typed != WXK_DELETE &&
                         !event.ControlDown() && !event.AltDown();
    if (m_nLimit > 0 && inserts && Room() <= 0) {
        wxBell();
        return;
    }
    // Skip hands the key on to the text control, which does the inserting; returning without it
    // swallows the key.
    event.Skip();
}

void CLimitedEdit::OnPaste(wxClipboardTextEvent& event) {
    if (m_nLimit <= 0) {
        event.Skip();
        return;
    }
    wxString text;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) {
            text = data.GetText();
        }
        wxTheClipboard->Close();
    }
    const long room = std::max(Room(), 0L);
    if (static_cast<long>(text.length()) > room) {
        wxBell();
        text.Truncate(static_cast<std::size_t>(room));
    }
    // The event is not skipped, so this is the only insertion. With a limit of 4, "12" in the
    // field and "34567" on the clipboard, "34" goes in.
    WriteText(text);
}

// The event table (the message map).
// clang-format off
wxBEGIN_EVENT_TABLE(CLimitedEdit, wxTextCtrl)
    EVT_CHAR(CLimitedEdit::OnChar)
    EVT_TEXT_PASTE(wxID_ANY, CLimitedEdit::OnPaste)
wxEND_EVENT_TABLE()
// clang-format on

}  // namespace verdanthos::ui
