// The hidden identifier fields: reading them, refusing bad text with a warning, and
// normalising accepted text to four upper-case hex digits.
#include "ui/wx/identifier_fields.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "res/resource.h"
#include "res/strings.h"
#include "ui/wx/my_usb_hid_test_app_dlg.h"
#include "update/hex_text.h"
#include "update/log_format.h"

namespace verdanthos::ui {
namespace {

wxString FromUtf8(std::string_view text) {
    return wxString::FromUTF8(text.data(), text.size());
}

}  // namespace

// The steps run in the order white space, sign, prefix, digits, and none is repeated, so "0x-5"
// gives 0: the minus stands where the first digit should be. value is written only at the end, so
// a caller may keep an old value in it across a failed read.
int ScanHex(std::string_view text, std::uint32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && IsCWhiteSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The prefix is taken even when no digit follows: "0x" alone runs out of text and gives -1,
    // "0xg" gives 0, while a lone "0" is left to be read as a digit.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
    }
    if (i == text.size()) {
        return -1;
    }
    if (HexDigitValue(text[i]) < 0) {
        return 0;
    }
    // Longer texts than the fields take wrap around; the fields never get that far.
    std::uint32_t result = 0;
    // "1A2" goes 1, 26, 418; "12G4" stops at the G and still counts as read, with 0x12.
    for (; i < text.size() && HexDigitValue(text[i]) >= 0; ++i) {
        result = result * 16u + static_cast<std::uint32_t>(HexDigitValue(text[i]));
    }
    // Unsigned subtraction wraps by definition, so "-1" becomes 0xFFFFFFFF.
    value = negative ? 0u - result : result;
    return 1;
}

CLimitedEdit::CLimitedEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                           long style)
    : wxTextCtrl(parent, id, wxString(), pos, size, style) {}

// With a limit of 4, four characters and two of them selected, this is 4 - (4 - 2) = 2. It goes
// below zero when the program has written more than the limit.
long CLimitedEdit::Room() const {
    long from = 0;
    long to = 0;
    GetSelection(&from, &to);
    return m_nLimit - (static_cast<long>(GetValue().length()) - (to - from));
}

void CLimitedEdit::OnChar(wxKeyEvent& event) {
    const wxChar typed = event.GetUnicodeKey();
    // Backspace, Return and Tab are below 32 and, like Delete and Ctrl or Alt shortcuts, must pass
    // even when the field is full.
    const bool inserts = typed != WXK_NONE && typed >= 32 && typed != WXK_DELETE &&
                         !event.ControlDown() && !event.AltDown();
    if (m_nLimit > 0 && inserts && Room() <= 0) {
        wxBell();
        return;
    }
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
    // A negative room must become 0 before the cast to size_t below, which would turn it into a
    // huge length and cut nothing.
    const long room = std::max(Room(), 0L);
    if (static_cast<long>(text.length()) > room) {
        wxBell();
        text.Truncate(static_cast<std::size_t>(room));
    }
    WriteText(text);
}

bool CMyUsbHidTestAppDlg::ValidateIdFields() {
    ValidateHexField(res::IDC_VID, FromUtf8(res::kVidWarning), &m_ids.g_nVid);
    ValidateHexField(res::IDC_PID, FromUtf8(res::kPidWarning), &m_ids.g_nPid);
    return ValidateHexField(res::IDC_PVN, FromUtf8(res::kPvnWarning), &m_ids.g_nPvn);
}

// The length is tested first, so text that is too long never reaches ScanHex and leaves the target
// alone. An empty field gives -1, which is accepted too: the target keeps its number and the field
// shows it again.
bool CMyUsbHidTestAppDlg::ValidateHexField(int id, const wxString& message, std::uint32_t* target) {
    auto* field = wxDynamicCast(FindWindow(id), wxTextCtrl);
    wxCHECK_MSG(field && target, false, "not an identifier field");
    const wxString text = field->GetValue();
    if (text.length() <= static_cast<std::size_t>(res::kIdFieldLimit) &&
        ScanHex(text.utf8_string(), *target) != 0) {
        // ChangeValue, unlike SetValue, sends no text-changed event.
        field->ChangeValue(FormatNumber(static_cast<std::int32_t>(*target), 16));
        return true;
    }
    wxMessageDialog warning(this, message, wxTheApp->GetAppName(), wxOK | wxICON_WARNING);
    warning.ShowModal();
    field->SetFocus();
    // A GTK entry keeps its caret in view by itself; moving the caret there explicitly
    // would drop the selection.
    field->SelectAll();
    return false;
}

// The event table (the message map).
// clang-format off
wxBEGIN_EVENT_TABLE(CLimitedEdit, wxTextCtrl)
    EVT_CHAR(CLimitedEdit::OnChar)
    EVT_TEXT_PASTE(wxID_ANY, CLimitedEdit::OnPaste)
wxEND_EVENT_TABLE()
// clang-format on

}  // namespace verdanthos::ui
