// How an open handle becomes one of our files, once the caller has checked what it names.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace verdanthos::platform {

// Makes handle a FILE in mode (flags for the C library's descriptor); otherwise closes it and
// puts the OS's code in result's error. Result is any of the opening results that carry file
// and error.
template <typename Result>
void AdoptHandle(HANDLE handle, int flags, const char* mode, Result& result) {
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags);
    if (fd < 0) {
        result.error = static_cast<int>(GetLastError());
        CloseHandle(handle);
        return;
    }
    if (std::FILE* const file = _fdopen(fd, mode)) {
        result.file.reset(file);
        return;
    }
    // _fdopen fails only for want of memory, and sets no code of the OS's.
    result.error = ERROR_NOT_ENOUGH_MEMORY;
    _close(fd);
}

}  // namespace verdanthos::platform
