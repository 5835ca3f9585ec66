// Windows services.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/adopt_handle_win32.h"
#include "platform/platform.h"
#include "platform/wide_text.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004  // older MinGW headers lack it
#endif

namespace verdanthos::platform {

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    return local;
}

void UseFineTimers() {
    // Nothing: timeBeginPeriod would change the timer for the whole system and needs winmm;
    // the waits that matter here are on events and wake at once.
}

void PrepareConsole() {
    // The log carries Chinese text in UTF-8; the console shows the OEM code page unless told.
    SetConsoleOutputCP(CP_UTF8);
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(which);
        DWORD mode = 0;
        if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
            // Best effort: the bar redraws with a carriage return, which every console takes.
            SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        }
    }
}

bool IsTerminal(std::FILE* stream) {
    return stream != nullptr && _isatty(_fileno(stream)) != 0;
}

bool TerminalClearsLines(std::FILE* stream) {
    if (!IsTerminal(stream)) {
        return false;
    }
    DWORD mode = 0;
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return GetConsoleMode(console, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::string ProgramPath() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return {};
    }
    path.resize(length);
    return ToUtf8(path);
}

int TerminalColumns(std::FILE* stream) {
    if (!IsTerminal(stream)) {
        return 0;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (!GetConsoleScreenBufferInfo(console, &info)) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

RegularFile OpenRegularFile(const std::string& path) {
    RegularFile result;
    const std::wstring wide = ToWide(path);
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory open too, so that it is told apart below
    // rather than failing with a code of its own.
    const HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result.error = static_cast<int>(GetLastError());
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.notRegular = true;
        CloseHandle(handle);
        return result;
    }
    AdoptHandle(handle, _O_RDONLY | _O_BINARY, "rb", result);
    return result;
}

std::string OsErrorText(int code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8;
    if (length > 0 && text != nullptr) {
        DWORD kept = length;
        // The system's texts end in a full stop and a line break; strerror's have neither,
        // and the messages go on after the text.
        while (kept > 0 && (text[kept - 1] == L'\r' || text[kept - 1] == L'\n' ||
                            text[kept - 1] == L' ' || text[kept - 1] == L'.')) {
            --kept;
        }
        utf8 = ToUtf8(std::wstring_view(text, kept));
    }
    if (text != nullptr) {
        LocalFree(text);
    }
    if (utf8.empty()) {
        utf8 = "error " + std::to_string(static_cast<unsigned long>(code));
    }
    return utf8;
}

namespace {

// A reserved device name (CON, NUL, COM1, in any folder, with any extension) or a path in the
// device namespace: the full path of either begins with \\.\. Such a name looks like a file
// that is there to every other question.
bool NamesADevice(const std::wstring& wide) {
    wchar_t full[1024];
    const DWORD n = GetFullPathNameW(wide.c_str(), 1024, full, nullptr);
    return n > 0 && n < 1024 && std::wcsncmp(full, L"\\\\.\\", 4) == 0;
}

}  // namespace

RegularFile CreateRegularFile(const std::string& path, Existing existing) {
    RegularFile result;
    const std::wstring wide = ToWide(path);
    if (NamesADevice(wide)) {
        result.notRegular = true;
        return result;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // A symbolic link or junction is refused, not followed.
        result.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        result.notRegular =
            !result.link && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
        result.exists = !result.link && !result.notRegular && existing == Existing::Refuse;
        if (result.link || result.notRegular || result.exists) {
            return result;
        }
    }
    // CREATE_NEW: nothing there is replaced unless asked; FILE_FLAG_OPEN_REPARSE_POINT: a link
    // made since the look is opened itself, never its target.
    const HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    existing == Existing::Refuse ? CREATE_NEW : OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        result.exists = error == ERROR_FILE_EXISTS;
        result.error = result.exists ? 0 : static_cast<int>(error);
        return result;
    }
    BY_HANDLE_FILE_INFORMATION opened{};
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &opened) &&
        (opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        result.link = true;
        CloseHandle(handle);
        return result;
    }
    // A console, printer port or pipe by a reserved name (CON, LPT1, NUL) is not a file.
    if (GetFileType(handle) != FILE_TYPE_DISK || !SetEndOfFile(handle)) {
        result.notRegular = GetFileType(handle) != FILE_TYPE_DISK;
        result.error = result.notRegular ? 0 : static_cast<int>(GetLastError());
        CloseHandle(handle);
        return result;
    }
    AdoptHandle(handle, 0, "wb", result);
    return result;
}

bool IsAccessDenied(int code) {
    return code == ERROR_ACCESS_DENIED;
}

void KeepStandardStreamsOpen() {
    // A Windows program without a console or redirection has no standard handles at all, and
    // files it opens never take their place.
}

bool IsNotFound(int code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
           code == ERROR_DEV_NOT_EXIST || code == ERROR_DEVICE_NOT_CONNECTED;
}

bool IsBusy(int code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_BUSY;
}

std::string LastLibraryErrorText() {
    return std::strerror(errno);
}

int AccessDeniedError() {
    return ERROR_ACCESS_DENIED;
}

int NoSuchDeviceError() {
    return ERROR_FILE_NOT_FOUND;
}

}  // namespace verdanthos::platform
