/*
 * Fraction does the arithmetic behind both the filled width and the percentage, and MoveTo
 * compares widths so that a move within the same pixel asks for no repaint.
 */
#include "ui/progress_bar_model.h"

#include <algorithm>

namespace verdanthos::ui {

int ProgressBarModel::MoveTo(int position, int clientWidth, bool& repaint) {
    const int old = m_nPosition;
    m_nPosition = position;
    const int width = FilledWidth(clientWidth);
    repaint = width != m_nFilledWidth;
    m_nFilledWidth = width;
    return old;
}

double ProgressBarModel::Fraction() const {
    if (EmptyRange()) {
        return 0.0;
    }
    // The ends become doubles before the subtraction, so a range wider than int cannot overflow;
    // position 50 in 0 to 200 gives 0.25.
    const double fraction =
        (static_cast<double>(m_nPosition) - m_nLower) / (static_cast<double>(m_nUpper) - m_nLower);
    return std::clamp(fraction, 0.0, 1.0);
}

int ProgressBarModel::FilledWidth(int clientWidth) const {
    return static_cast<int>(clientWidth * Fraction());
}

int ProgressBarModel::Percent() const {
    return static_cast<int>(Fraction() * 100.0);
}

bool ProgressBarModel::ShowLabel(bool show) {
    const bool changed = show != m_bLabelVisible;
    m_bLabelVisible = show;
    return changed;
}

}  // namespace verdanthos::ui
