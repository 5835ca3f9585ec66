// A progress bar that paints itself completely: a filled part, an unfilled part and a
// centred label that changes colour where it crosses from one part into the other.
#pragma once

#include <wx/colour.h>
#include <wx/control.h>
#include <wx/dcmemory.h>
#include <wx/string.h>

#include "ui/progress_bar_model.h"
#include "ui/wx/accessible_gtk.h"

namespace verdanthos::ui {

// A memory context over a bitmap the size of the target's clip box. Everything drawn
// into it reaches the target in one copy when it goes, so the bar never flickers. wx
// never hands a paint handler a printer context, so there is no direct-drawing path.
class COffscreenDC : public wxMemoryDC {
public:
    explicit COffscreenDC(wxDC& target);
    ~COffscreenDC() override;
    COffscreenDC(const COffscreenDC&) = delete;
    COffscreenDC& operator=(const COffscreenDC&) = delete;

private:
    wxDC& m_target;
    wxBitmap m_bitmap;
    wxRect m_rect;  // the clip box it covers, in the target's coordinates
};

// The update's progress bar, with its label (the percentage) drawn over it.
class CTextProgressCtrl : public wxControl {
public:
    CTextProgressCtrl();
    // Creates the window; the text becomes the window's name and is never shown.
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                long style = wxBORDER_SIMPLE, const wxString& text = wxString());

    // Stores both ends; no redraw. An empty range (lower not below upper) shows an empty
    // bar, with the label only when one was set.
    void SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    // Stores the position as it is (no clamping) and repaints at once when the filled
    // width changes. Gives the previous position, or -1 when there is no window yet. A
    // position outside the range draws as the nearest end.
    int SetPos(int position);
    int GetPos() const { return m_model.Position(); }
    int OffsetPos(int delta);
    int StepIt();
    void SetStep(int step) { m_model.SetStep(step); }
    int GetStep() const { return m_model.Step(); }

    // Stores the label; no redraw: it shows from the next repaint on. Empty shows the
    // percentage.
    void SetLabel(const wxString& text) override;
    wxString GetLabel() const override { return m_strLabel; }
    void ShowLabel(bool show);
    bool IsLabelShown() const { return m_model.LabelVisible(); }

    // The window text, as other code reads and writes a control's text: setting a
    // different text (null empties) stores it as the label and repaints later; always
    // gives true.
    bool SetWindowText(const char* text);
    // Copies the label's UTF-8 bytes into buffer, count bytes at most: a shorter label is
    // padded with zero bytes up to count, a longer one fills count exactly without a
    // terminator, and a character the count would cut is replaced by zero bytes. Gives
    // the smaller of count and the label's length; a null buffer gives 0.
    int GetWindowText(char* buffer, int count) const;

    void SetBarColour(const wxColour& colour) { m_crBar = colour; }
    wxColour GetBarColour() const { return m_crBar; }
    void SetBgColour(const wxColour& colour) { m_crBackground = colour; }
    wxColour GetBgColour() const { return m_crBackground; }
    void SetLabelOnBgColour(const wxColour& colour) { m_crLabelOnBackground = colour; }
    wxColour GetLabelOnBgColour() const { return m_crLabelOnBackground; }
    void SetLabelOnBarColour(const wxColour& colour) { m_crLabelOnBar = colour; }
    wxColour GetLabelOnBarColour() const { return m_crLabelOnBar; }

    // What the bar draws as its label: the label set, or else the percentage.
    wxString ShownLabel() const;
    // What assistive tools read: the progress-bar role, the shown label as its name and
    // the position in the range as its value.
    const CAccessibleBar& Accessible() const { return m_accessible; }

    // Draws the whole control, client area at (0,0), into dc.
    void Draw(wxDC& dc) const;
    // Paints received so far.
    unsigned PaintCount() const { return m_nPaints; }

    bool AcceptsFocus() const override { return false; }

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnEraseBkgnd(wxEraseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);

    ProgressBarModel m_model;  // position, range, step, label shown, width last painted
    wxString m_strLabel;
    wxColour m_crBar;
    wxColour m_crBackground;
    wxColour m_crLabelOnBackground;
    wxColour m_crLabelOnBar;
    unsigned m_nPaints = 0;
    CAccessibleBar m_accessible;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace verdanthos::ui
