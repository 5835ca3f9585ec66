// The window program's entry: the command line as UTF-8, then the application object.
#include <string>
#include <vector>

#include "platform/wide_text.h"
#include "ui/win32/my_usb_hid_test_app.h"
#include "ui/win32/win32_window_headers.h"

#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; argv != nullptr && i < argc; ++i) {
        args.push_back(verdanthos::platform::ToUtf8(argv[i]));
    }
    LocalFree(argv);
    verdanthos::ui::CMyUsbHidTestApp app;
    return app.InitInstance(args);
}
