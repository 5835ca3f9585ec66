#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/adopt_handle_win32.h"
#include "platform/append_file.h"
#include "platform/wide_text.h"

namespace verdanthos::platform {

AppendFile OpenAppendFile(const std::string& path) {
    AppendFile result;
    // The reparse point itself is opened, never what it points to, so that it can be refused.
    const HANDLE handle =
        CreateFileW(ToWide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(ToWide(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            result.notRegular = true;
        } else {
            result.error = static_cast<int>(error);
        }
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A console, printer port or pipe by a reserved name (CON, LPT1, NUL) is not a file.
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        result.notRegular = true;
        CloseHandle(handle);
        return result;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        result.link = true;
        CloseHandle(handle);
        return result;
    }
    AdoptHandle(handle, _O_APPEND, "ab", result);
    return result;
}

bool AppendDurably(std::FILE* file, const std::string& line, std::string& error) {
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size() || std::fflush(file) != 0) {
        error = LastLibraryErrorText();
        return false;
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (!FlushFileBuffers(handle)) {
        error = OsErrorText(static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

}  // namespace verdanthos::platform
