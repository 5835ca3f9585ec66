// Drives the native dialog from outside its process, as a user would: waits for the window,
// for its start-up (the update file chosen from its command line logged, Update enabled),
// presses Update, waits until its log pane holds one of the given lines, then presses Exit.
// Prints the log pane's whole text, read with WM_GETTEXT, as UTF-8 on standard output.
//
// Usage: vm_dialog_driver.exe SECONDS LINE...
// Exit: 0 a LINE came, 1 none within SECONDS (or no window), 2 bad arguments.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr wchar_t kCaption[] = L"Verdantho-USB Update V1.0";
constexpr int kExit = 1023;
constexpr int kUpdate = 1025;
constexpr int kLog = 1030;

std::wstring Wide(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::wstring LogText(HWND dialog) {
    const HWND log = GetDlgItem(dialog, kLog);
    DWORD_PTR length = 0;
    if (log == nullptr ||
        !SendMessageTimeoutW(log, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
        return {};
    }
    std::vector<wchar_t> text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(log, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &got);
    return std::wstring(text.data(), got);
}

// Polls until the condition holds or the deadline passes; true when it held.
template <typename Condition>
bool WaitFor(std::chrono::steady_clock::time_point deadline, Condition condition) {
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void Press(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vm_dialog_driver SECONDS LINE...\n");
        return 2;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
    std::vector<std::wstring> ends;
    for (int i = 2; i < argc; ++i) {
        ends.push_back(Wide(argv[i]));
    }

    HWND dialog = nullptr;
    if (!WaitFor(deadline, [&] { return (dialog = FindWindowW(nullptr, kCaption)) != nullptr; })) {
        std::fprintf(stderr, "no window \"%s\"\n", Utf8(kCaption).c_str());
        return 1;
    }
    // Start-up is over once the file from the command line is logged and Update works.
    const bool started = WaitFor(deadline, [&] {
        return LogText(dialog).find(L"Open Update File: ") != std::wstring::npos &&
               IsWindowEnabled(GetDlgItem(dialog, kUpdate));
    });
    bool ended = false;
    if (started) {
        Press(dialog, kUpdate);
        ended = WaitFor(deadline, [&] {
            const std::wstring text = LogText(dialog);
            for (const std::wstring& end : ends) {
                if (text.find(end) != std::wstring::npos) {
                    return true;
                }
            }
            return false;
        });
        // Exit works once the update has ended (a removal may still be on its way).
        WaitFor(deadline, [&] { return IsWindowEnabled(GetDlgItem(dialog, kExit)) != FALSE; });
    } else {
        std::fprintf(stderr, "the start-up did not end\n");
    }
    const std::string text = Utf8(LogText(dialog));
    _setmode(_fileno(stdout), _O_BINARY);  // the pane's line ends as they are
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    Press(dialog, kExit);
    return ended ? 0 : 1;
}
