// Captures the dialog mid-download, for the README: run under wine on an X display.
// Usage: verdanthos-update-screenshot DIR READY DONE
// Writes an update file of many small records into DIR (so the bar moves in small steps),
// presses Open (answering with that file) and Update like a user over the simulated
// module, holds the download at half way, then writes the screen area to capture
// ("WxH+X+Y") into READY and waits (at most a minute) for DONE to appear before it lets the
// download finish. A script takes the picture in between.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "res/resource.h"
#include "screenshot/win32/pausing_bus.h"
#include "session/backend.h"
#include "sim/update_file_builder.h"
#include "ui/win32/my_usb_hid_test_app_dlg.h"
#include "ui/win32/win32_window_headers.h"

namespace {

using namespace std::chrono_literals;
using verdanthos::UpdateOutcome;
using verdanthos::ui::CMyUsbHidTestAppDlg;
namespace res = verdanthos::res;

// Where the fill edge runs through the centred label, so both of its colours show.
constexpr int kHoldAtPercent = 50;
constexpr int kMargin = 16;

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

// The dialog and a margin round it, as "WxH+X+Y".
void WriteReady(HWND dialog, const std::filesystem::path& ready) {
    RECT area{};
    GetWindowRect(dialog, &area);
    InflateRect(&area, kMargin, kMargin);
    area.left = std::max(0L, area.left);
    area.top = std::max(0L, area.top);
    std::ofstream(ready) << (area.right - area.left) << "x" << (area.bottom - area.top) << "+"
                         << area.left << "+" << area.top << "\n";
}

int Capture(CMyUsbHidTestAppDlg& dialog, verdanthos::ui::PausingBus& bus,
            const std::filesystem::path& updateFile, const std::filesystem::path& ready,
            const std::filesystem::path& done) {
    dialog.SetFileChooser([&](HWND) -> std::optional<verdanthos::ui::ChosenFile> {
        return verdanthos::ui::ChosenFile{updateFile.string(), updateFile.filename().string()};
    });
    if (!dialog.Create()) {
        std::fprintf(stderr, "the dialog could not be created\n");
        return 1;
    }
    HWND hwnd = dialog.GetSafeHwnd();
    SetWindowPos(hwnd, nullptr, 3 * kMargin, 3 * kMargin, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    if (!RunUntil([&] { return dialog.Controller().GetSession().WaitIdle(0ms); }, 10s)) {
        std::fprintf(stderr, "the dialog did not start\n");
        return 1;
    }
    SendMessageW(GetDlgItem(hwnd, res::IDC_OPEN), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(hwnd, res::IDC_UPDATE), BM_CLICK, 0, 0);
    if (!RunUntil([&] { return dialog.m_progress.GetPos() >= kHoldAtPercent; }, 60s)) {
        std::fprintf(stderr, "the download did not get under way\n");
        return 1;
    }
    bus.Pause();
    // What the session said before the hold reaches the window.
    RunUntil([] { return false; }, 500ms);

    WriteReady(hwnd, ready);
    const bool taken = RunUntil([&] { return std::filesystem::exists(done); }, 60s);
    bus.Resume();
    if (!taken) {
        std::fprintf(stderr, "no picture was taken\n");
        return 1;
    }
    if (!RunUntil([&] { return dialog.Controller().LastOutcome() == UpdateOutcome::Completed; },
                  60s)) {
        std::fprintf(stderr, "the simulated update did not complete\n");
        return 1;
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: verdanthos-update-screenshot DIR READY DONE\n");
        return 2;
    }
    const std::filesystem::path updateFile = std::filesystem::path(argv[1]) / "Verdanthos_V1.1.led";
    std::ofstream(updateFile, std::ios::binary)
        << verdanthos::sim::ToUpdateText(verdanthos::sim::MakeImageOfSize(24800, 62));
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    namespace session = verdanthos::session;
    session::BackendOptions options;
    options.simulate = true;
    options.vendorId = session::DefaultVid();
    options.productId = session::DefaultPid();
    session::BackendError error;
    auto backend = session::MakeBackend(options, error);
    if (!backend) {
        std::fprintf(stderr, "%s\n", error.text.c_str());
        return 1;
    }
    verdanthos::ui::PausingBus bus(*backend->bus);
    int result = 1;
    {
        CMyUsbHidTestAppDlg dialog(bus);
        result = Capture(dialog, bus, updateFile, argv[2], argv[3]);
    }
    return result;
}
