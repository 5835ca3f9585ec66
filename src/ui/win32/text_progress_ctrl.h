// A progress bar that paints itself completely: a filled part, an unfilled part and a
// centred label that changes colour where it crosses from one part into the other. It
// takes over the dialog's common-controls progress bar by subclassing and keeps its own
// position, range and label; it never asks the system's bar for anything, but tells it
// each range and position, without letting it paint, so that the readers of the system
// bar (PBM_GETPOS, accessibility tools) see where the update is.
#pragma once

#include <string>

#include "ui/progress_bar_model.h"
#include "ui/win32/win32_window_headers.h"

namespace verdanthos::ui {

// The update's progress bar, with its label (the percentage) drawn over it.
class CTextProgressCtrl {
public:
    // The colours come from the system (highlight and window colours), once, here.
    CTextProgressCtrl();
    ~CTextProgressCtrl();
    CTextProgressCtrl(const CTextProgressCtrl&) = delete;
    CTextProgressCtrl& operator=(const CTextProgressCtrl&) = delete;

    // Takes over the parent's control with this ID; false when there is none.
    bool SubclassDlgItem(int id, HWND parent);
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Stores both ends; no redraw. An empty range (lower not below upper) shows an empty
    // bar, with the label only when one was set.
    void SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    // Stores the position as it is (no clamping) and repaints at once when the filled
    // width changes. Gives the previous position, or -1 when there is no window. A
    // position outside the range draws as the nearest end.
    int SetPos(int position);
    int GetPos() const { return m_model.Position(); }
    int OffsetPos(int delta);
    int StepIt();
    void SetStep(int step) { m_model.SetStep(step); }
    int GetStep() const { return m_model.Step(); }

    // Stores the label; no redraw: it shows from the next repaint on. Empty shows the
    // percentage.
    void SetLabel(const std::wstring& label) { m_strLabel = label; }
    const std::wstring& GetLabel() const { return m_strLabel; }
    void ShowLabel(bool show);
    bool IsLabelShown() const { return m_model.LabelVisible(); }

    void SetBarColour(COLORREF colour) { m_crBar = colour; }
    COLORREF GetBarColour() const { return m_crBar; }
    void SetBgColour(COLORREF colour) { m_crBackground = colour; }
    COLORREF GetBgColour() const { return m_crBackground; }
    void SetLabelOnBgColour(COLORREF colour) { m_crLabelOnBackground = colour; }
    COLORREF GetLabelOnBgColour() const { return m_crLabelOnBackground; }
    void SetLabelOnBarColour(COLORREF colour) { m_crLabelOnBar = colour; }
    COLORREF GetLabelOnBarColour() const { return m_crLabelOnBar; }

    // Paints received so far.
    unsigned PaintCount() const { return m_nPaints; }
    // The filled part's width in pixels for the current position and client width.
    int FilledWidth() const;

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void TellCommonControl(UINT message, WPARAM wParam, LPARAM lParam);
    int ClientWidth() const;
    void OnPaint();
    void Draw(HDC dc, const RECT& client) const;
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetText(WPARAM count, LPARAM buffer) const;
    void Detach();

    HWND m_hWnd = nullptr;
    ProgressBarModel m_model;  // position, range, step, label shown, width last painted
    std::wstring m_strLabel;
    COLORREF m_crBar;
    COLORREF m_crBackground;
    COLORREF m_crLabelOnBackground;
    COLORREF m_crLabelOnBar;
    unsigned m_nPaints = 0;
    bool m_bTelling = false;  // the system bar takes a position: its paints are dropped
};

}  // namespace verdanthos::ui
