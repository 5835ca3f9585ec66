// POSIX (Linux) services.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/adopt_regular_file_posix.h"
#include "platform/platform.h"
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace verdanthos::platform {

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void UseFineTimers() {
#if defined(__linux__)
    // The default 50 us timer slack would add to every modelled frame.
    prctl(PR_SET_TIMERSLACK, 1UL);
#endif
}

void PrepareConsole() {}

bool IsTerminal(std::FILE* stream) {
    return stream != nullptr && isatty(fileno(stream)) == 1;
}

int TerminalColumns(std::FILE* stream) {
    winsize size{};
    if (!IsTerminal(stream) || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

bool TerminalClearsLines(std::FILE* stream) {
    return IsTerminal(stream);
}

std::string ProgramPath() {
#if defined(__linux__)
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length > 0 && static_cast<std::size_t>(length) < path.size()) {
        path.resize(static_cast<std::size_t>(length));
        return path;
    }
#endif
    return {};
}

RegularFile OpenRegularFile(const std::string& path) {
    RegularFile result;
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer (a regular file reads
    // the same either way). O_NOCTTY: a terminal named by mistake must not become ours.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    AdoptRegularFile(fd, "rb", false, result);
    return result;
}

namespace {

// What is at the path, when something is: a link, something other than a regular file, a
// regular file. False when nothing is (or it cannot be looked at).
bool SayWhatIsThere(const std::string& path, RegularFile& result) {
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0) {
        return false;
    }
    result.link = S_ISLNK(seen.st_mode);
    result.notRegular = !result.link && !S_ISREG(seen.st_mode);
    result.exists = S_ISREG(seen.st_mode);
    return true;
}

}  // namespace

RegularFile CreateRegularFile(const std::string& path, Existing existing) {
    RegularFile result;
    // Something other than a regular file is refused before it is opened (a device might
    // do something on open); the descriptor's own type is checked again after.
    if (existing == Existing::Replace && SayWhatIsThere(path, result) && !result.exists) {
        return result;
    }
    result = {};
    // O_NOFOLLOW: a link is refused, not followed. O_EXCL: nothing there is replaced unless
    // asked. Not truncated before it is known to be a regular file; O_NONBLOCK as above.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                              (existing == Existing::Refuse ? O_EXCL : 0),
                          0666);
    if (fd < 0) {
        const int error = errno;
        if (!(SayWhatIsThere(path, result) &&
              (result.link || result.notRegular || error == EEXIST))) {
            result = {};
            result.error = error;
        }
        return result;
    }
    AdoptRegularFile(fd, "wb", existing == Existing::Replace, result);
    return result;
}

void KeepStandardStreamsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor: this one, as those below it are open by now.
            const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened != fd && opened >= 0) {
                ::close(opened);
            }
        }
    }
}

std::string OsErrorText(int code) {
    return std::strerror(code);
}

bool IsAccessDenied(int code) {
    return code == EACCES || code == EPERM;
}

bool IsNotFound(int code) {
    return code == ENOENT || code == ENODEV || code == ENXIO;
}

bool IsBusy(int code) {
    return code == EBUSY;
}

std::string LastLibraryErrorText() {
    return std::strerror(errno);
}

int AccessDeniedError() {
    return EACCES;
}

int NoSuchDeviceError() {
    return ENOENT;
}

}  // namespace verdanthos::platform
