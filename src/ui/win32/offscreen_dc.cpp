/*
 * The constructor sends drawing to a bitmap and the destructor copies it back, so the target must
 * outlive the object. m_bMemDC tells the two cases apart: when it is false, m_hDC is the target
 * itself and the destructor has nothing to copy or free.
 */
#include "ui/win32/offscreen_dc.h"

#include <cassert>

namespace verdanthos::ui {

COffscreenDC::COffscreenDC(HDC target) : m_target(target) {
    assert(target != nullptr);
    m_bMemDC = GetDeviceCaps(target, TECHNOLOGY) != DT_RASPRINTER;
    if (!m_bMemDC) {
        m_hDC = target;
        return;
    }
    GetClipBox(target, &m_rect);
    m_hDC = CreateCompatibleDC(target);
    m_bitmap =
        CreateCompatibleBitmap(target, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
    if (m_hDC == nullptr || m_bitmap == nullptr) {
        // Out of GDI resources: draw straight into the target rather than not at all.
        if (m_hDC != nullptr) {
            DeleteDC(m_hDC);
        }
        if (m_bitmap != nullptr) {
            DeleteObject(m_bitmap);
            m_bitmap = nullptr;
        }
        m_hDC = target;
        m_bMemDC = false;
        return;
    }
    m_oldBitmap = SelectObject(m_hDC, m_bitmap);
    // Lets callers keep the target's coordinates: with a clip box starting at (40, 10), a point
    // drawn at (40, 10) lands on the bitmap's pixel (0, 0).
    SetWindowOrgEx(m_hDC, m_rect.left, m_rect.top, nullptr);
}

COffscreenDC::~COffscreenDC() {
    if (!m_bMemDC) {
        return;
    }
    BitBlt(m_target, m_rect.left, m_rect.top, m_rect.right - m_rect.left,
           m_rect.bottom - m_rect.top, m_hDC, m_rect.left, m_rect.top, SRCCOPY);
    // A bitmap still selected into a context cannot be deleted, so the old one goes back first.
    SelectObject(m_hDC, m_oldBitmap);
    DeleteObject(m_bitmap);
    DeleteDC(m_hDC);
}

}  // namespace verdanthos::ui
