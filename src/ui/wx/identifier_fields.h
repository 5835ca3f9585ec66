// The identifier fields: the hex conversion they are read with, and the edit control
// that limits what a user types without cutting what the program writes.
#pragma once

#include <wx/textctrl.h>

#include <cstdint>
#include <string_view>

namespace verdanthos::ui {

// Reads text the way the C library's "%x" conversion does: leading white space, an
// optional sign, an optional 0x or 0X prefix (a 0 followed by x belongs to the prefix),
// then hex digits of either case up to the first other character; a minus sign negates
// (two's complement). Gives 1 and writes value when it read at least one digit, -1
// when the text ended before the first digit (value untouched), and 0 when something
// else stood where the first digit should be (value untouched).
int ScanHex(std::string_view text, std::uint32_t& value);

// A single-line edit whose user may type at most a set number of characters. GTK's own
// limit would also cut text the program writes; this one only refuses typing and pasting
// past it.
class CLimitedEdit : public wxTextCtrl {
public:
    CLimitedEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                 long style);

    void LimitText(int chars) { m_nLimit = chars; }
    int GetLimitText() const { return m_nLimit; }

private:
    // Characters that may still be typed, the selection being replaced counted as free.
    long Room() const;
    void OnChar(wxKeyEvent& event);
    void OnPaste(wxClipboardTextEvent& event);

    int m_nLimit = 0;  // 0: no limit

    wxDECLARE_EVENT_TABLE();
};

}  // namespace verdanthos::ui
