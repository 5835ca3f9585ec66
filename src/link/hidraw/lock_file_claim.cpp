#include "link/hidraw/lock_file_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace verdanthos::link {
namespace {

class LockFileClaim : public UpdateClaim {
public:
    explicit LockFileClaim(int fd) : fd_(fd) {}
    ~LockFileClaim() override { ::close(fd_); }  // the lock goes with the last descriptor
    LockFileClaim(const LockFileClaim&) = delete;
    LockFileClaim& operator=(const LockFileClaim&) = delete;

private:
    int fd_;
};

// Opens the lock file, making it when it is not there. An existing file is opened without
// O_CREAT: in a sticky directory the kernel (fs.protected_regular) refuses O_CREAT on a
// file another user owns, even when it exists. Never follows a link planted there.
int OpenLockFile(const std::string& path) {
    for (int tries = 0; tries < 3; ++tries) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT) {
            return fd;
        }
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::fchmod(fd, 0644);  // whatever the umask: every user must be able to open it
            return fd;
        }
        if (errno != EEXIST) {
            return fd;
        }
        // Another process made it between the two opens: open theirs.
    }
    return -1;
}

}  // namespace

std::string DefaultClaimDirectory() {
    struct stat info {};
    if (::stat("/run/lock", &info) == 0 && S_ISDIR(info.st_mode) &&
        ::access("/run/lock", W_OK | X_OK) == 0) {
        return "/run/lock";
    }
    return "/tmp";
}

ClaimResult ClaimByLockFile(const std::string& directory, const std::string& identity) {
    const std::string path = directory + "/verdanthos-update-" + ClaimKey(identity) + ".lock";
    const int fd = OpenLockFile(path);
    if (fd < 0) {
        return {nullptr, path + ": " + std::strerror(errno)};
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return {};
        }
        return {nullptr, path + ": " + std::strerror(error)};
    }
    return {std::make_unique<LockFileClaim>(fd), {}};
}

}  // namespace verdanthos::link
