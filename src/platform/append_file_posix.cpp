#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/adopt_regular_file_posix.h"
#include "platform/append_file.h"

namespace verdanthos::platform {

AppendFile OpenAppendFile(const std::string& path) {
    AppendFile result;
    // O_NONBLOCK: a FIFO nobody reads is refused by the open, not waited on.
    const int fd = ::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        if (error == ELOOP && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            result.link = true;
        } else if ((error == EISDIR || error == ENXIO) && ::lstat(path.c_str(), &info) == 0 &&
                   !S_ISREG(info.st_mode)) {
            result.notRegular = true;
        } else {
            result.error = error;
        }
        return result;
    }
    AdoptRegularFile(fd, "ab", false, result);
    return result;
}

bool AppendDurably(std::FILE* file, const std::string& line, std::string& error) {
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size() || std::fflush(file) != 0) {
        error = LastLibraryErrorText();
        return false;
    }
    if (::fsync(::fileno(file)) != 0) {
        error = OsErrorText(errno);
        return false;
    }
    return true;
}

}  // namespace verdanthos::platform
