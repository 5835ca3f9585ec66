// GoogleTest on the window thread of a Win32 program. The windows need a display: under
// wine that is an X server (run under xvfb-run with a prefix that draws on X); without
// one the suite reports itself skipped.
#include <gtest/gtest.h>

#include <cstdio>

#include "ui/win32/win32_window_headers.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // Wine hands the X display on in the environment; Windows itself always has a desktop.
    wchar_t display[256] = {};
    const bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    if (underWine && GetEnvironmentVariableW(L"DISPLAY", display, 256) == 0) {
        std::fprintf(stderr, "window tests skipped: DISPLAY is not set (run under xvfb-run -a)\n");
        return 77;
    }
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    return RUN_ALL_TESTS();
}
