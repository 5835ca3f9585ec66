// What the self-painting progress bar keeps apart from any toolkit: its position, range and
// step, whether a label is drawn at all, and the filled width it last painted. Both
// toolkits' `CTextProgressCtrl` keep one and ask it what to draw and when to repaint; each
// keeps only its label text, its colours and its window.
#pragma once

namespace verdanthos::ui {

class ProgressBarModel {
public:
    // Stores both ends; no redraw. An empty range (lower not below upper) fills nothing.
    void SetRange(int lower, int upper) {
        m_nLower = lower;
        m_nUpper = upper;
    }
    int Lower() const { return m_nLower; }
    int Upper() const { return m_nUpper; }
    bool EmptyRange() const { return m_nLower >= m_nUpper; }

    int Position() const { return m_nPosition; }
    int Step() const { return m_nStep; }
    void SetStep(int step) { m_nStep = step; }

    // Stores the position as it is (no clamping, no wrapping) and gives the previous one.
    // repaint is set when the filled width for this client width changed: the bar then
    // repaints at once; otherwise not at all.
    int MoveTo(int position, int clientWidth, bool& repaint);
    // The client size changed: the next MoveTo repaints whatever the width.
    void Resized() { m_nFilledWidth = -1; }

    // Share of the range that is done, kept within 0 and 1 (a position outside the range
    // draws as the nearest end); 0 for an empty range.
    double Fraction() const;
    // The filled part's width in pixels for a client width, truncated.
    int FilledWidth(int clientWidth) const;
    // The percentage the label shows when no text was set.
    int Percent() const;

    bool LabelVisible() const { return m_bLabelVisible; }
    // Stores the flag; gives true when it changed (the whole bar is then invalidated).
    bool ShowLabel(bool show);
    // Whether a label is drawn: shown, and either a text was set or the range gives a
    // percentage (a percentage of nothing means nothing).
    bool DrawsLabel(bool labelEmpty) const {
        return m_bLabelVisible && !(labelEmpty && EmptyRange());
    }

private:
    // The control's fields, under the names the bar has always used.
    int m_nPosition = 0;
    int m_nStep = 1;  // for StepIt
    int m_nUpper = 100;
    int m_nLower = 0;
    bool m_bLabelVisible = true;
    int m_nFilledWidth = -1;  // as last painted by MoveTo; -1 makes the next one repaint
};

}  // namespace verdanthos::ui
