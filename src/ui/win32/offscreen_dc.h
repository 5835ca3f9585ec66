// A memory device context over a bitmap the size of the target's clip box. Everything
// drawn into it reaches the target in one copy when it goes, so a control that paints
// itself this way never flickers. A printer context is drawn into directly.
#pragma once

#include "ui/win32/win32_window_headers.h"

namespace verdanthos::ui {

// Double buffering for one paint: what is drawn into it reaches the target in one copy.
class COffscreenDC {
public:
    // The target must not be null.
    explicit COffscreenDC(HDC target);
    ~COffscreenDC();
    COffscreenDC(const COffscreenDC&) = delete;
    COffscreenDC& operator=(const COffscreenDC&) = delete;

    // Where to draw, in the target's logical coordinates.
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

private:
    HDC m_hDC = nullptr;  // the memory context, or the target when printing
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    HDC m_target;
    RECT m_rect{};  // the clip box covered, in the target's logical coordinates
    bool m_bMemDC = false;
};

}  // namespace verdanthos::ui
