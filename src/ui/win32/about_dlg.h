// The About box of the system menu's About item: the program's name and version.
#pragma once

#include "ui/win32/win32_window_headers.h"

namespace verdanthos::ui {

class CAboutDlg {
public:
    // Runs the box modally, owned by owner.
    static void DoModal(HWND owner);

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

}  // namespace verdanthos::ui
