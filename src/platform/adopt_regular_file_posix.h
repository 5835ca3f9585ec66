// How an open descriptor becomes one of our files: only when it names a regular file.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace verdanthos::platform {

// Makes fd a FILE in mode when it is a regular file (emptied first when asked); otherwise
// closes it and says why in result's error (the OS's code) or notRegular. Result is any of
// the opening results that carry file, error and notRegular.
template <typename Result>
void AdoptRegularFile(int fd, const char* mode, bool empty, Result& result) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        result.notRegular = true;
    } else if (empty && ::ftruncate(fd, 0) != 0) {
        result.error = errno;
    } else if (std::FILE* const file = ::fdopen(fd, mode)) {
        result.file.reset(file);
        return;
    } else {
        result.error = errno;
    }
    ::close(fd);
}

}  // namespace verdanthos::platform
