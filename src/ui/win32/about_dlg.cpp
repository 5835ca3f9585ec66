/*
 * Shows a modal box from a dialog template and keeps no state: DoModal blocks until DialogProc
 * ends the dialog.
 */
#include "ui/win32/about_dlg.h"

#include "res/resource.h"

namespace verdanthos::ui {

void CAboutDlg::DoModal(HWND owner) {
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(res::IDD_ABOUTBOX), owner,
                    DialogProc, 0);
}

INT_PTR CALLBACK CAboutDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_COMMAND:
            // IDCANCEL also arrives for Escape and the close box, so neither needs a case of its
            // own.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(hwnd, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace verdanthos::ui
