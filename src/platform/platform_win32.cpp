// Windows services.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/platform.h"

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

bool IsTerminal(std::FILE* stream) {
    return stream != nullptr && _isatty(_fileno(stream)) != 0;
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
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(kept), nullptr, 0,
                                              nullptr, nullptr);
        if (bytes > 0) {
            utf8.resize(static_cast<std::size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(kept), utf8.data(), bytes,
                                nullptr, nullptr);
        }
    }
    if (text != nullptr) {
        LocalFree(text);
    }
    if (utf8.empty()) {
        utf8 = "error " + std::to_string(static_cast<unsigned long>(code));
    }
    return utf8;
}

RegularFile CreateRegularFile(const std::string& path) {
    RegularFile result;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        result.notRegular = true;
        return result;
    }
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result.error = static_cast<int>(GetLastError());
        return result;
    }
    // A console, printer port or pipe by a reserved name (CON, LPT1, NUL) is not a file.
    if (GetFileType(handle) != FILE_TYPE_DISK || !SetEndOfFile(handle)) {
        result.notRegular = GetFileType(handle) != FILE_TYPE_DISK;
        result.error = result.notRegular ? 0 : static_cast<int>(GetLastError());
        CloseHandle(handle);
        return result;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd < 0) {
        result.error = static_cast<int>(GetLastError());
        CloseHandle(handle);
        return result;
    }
    std::FILE* const file = _fdopen(fd, "wb");
    if (file == nullptr) {
        result.error = static_cast<int>(GetLastError());
        _close(fd);
        return result;
    }
    result.file.reset(file);
    return result;
}

bool IsAccessDenied(int code) {
    return code == ERROR_ACCESS_DENIED;
}

int AccessDeniedError() {
    return ERROR_ACCESS_DENIED;
}

int NoSuchDeviceError() {
    return ERROR_FILE_NOT_FOUND;
}

}  // namespace verdanthos::platform
