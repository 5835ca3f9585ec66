// The identifier fields' edit control: it limits what a user types without cutting what
// the program writes.
#pragma once

#include <wx/textctrl.h>

namespace verdanthos::ui {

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
