#include "bus/hidraw/lock_file_claim.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

namespace verdanthos::link {
namespace {

// /proc/locks has a line per lock on the whole system; a few thousand is a busy machine.
constexpr int kMostLockLines = 100000;

class LockFileClaim : public UpdateClaim {
public:
    explicit LockFileClaim(int fd) : fd_(fd) {}
    ~LockFileClaim() override { ::close(fd_); }  // the lock goes with the last descriptor
    LockFileClaim(const LockFileClaim&) = delete;
    LockFileClaim& operator=(const LockFileClaim&) = delete;

private:
    int fd_;
};

std::string UserName(uid_t uid) {
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return "uid " + std::to_string(uid);
}

const char* KindOf(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "not a regular file";
}

// Something other than a lock file in its place: named, with its owner, never opened
// further, never followed.
std::string NotALockFile(const std::string& path, const struct stat& info) {
    return path + " is " + KindOf(info.st_mode) + " of user " + UserName(info.st_uid) +
           ", not a lock file: remove it";
}

std::string Failed(const std::string& path, const std::string& directory, int error) {
    std::string text = path + ": " + std::strerror(error);
    if (error == ENOENT || error == ENOTDIR) {
        text += " (the claim directory " + directory + " is missing; the package makes it)";
    } else if (error == EACCES || error == EPERM || error == EROFS) {
        text += " (this user may not make files in the claim directory " + directory + ")";
    }
    return text;
}

// The process holding a lock on the file, as /proc/locks tells it: "process 812, user ana";
// empty when it does not (another PID namespace, no /proc).
std::string LockHolder(const struct stat& file) {
    std::FILE* const locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) {
        return {};
    }
    std::string holder;
    char line[256];
    for (int n = 0; n < kMostLockLines && std::fgets(line, sizeof line, locks) != nullptr; ++n) {
        // "3: FLOCK  ADVISORY  WRITE 812 00:1a:4711 0 EOF"; a waiter's line has "->".
        char kind[16];
        long pid = 0;
        unsigned major = 0;
        unsigned minor = 0;
        std::uintmax_t inode = 0;
        if (std::strstr(line, "->") != nullptr ||
            std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%" SCNuMAX, kind, &pid, &major, &minor,
                        &inode) != 5) {
            continue;
        }
        if (std::strcmp(kind, "FLOCK") == 0 && pid > 0 && major == major(file.st_dev) &&
            minor == minor(file.st_dev) && inode == file.st_ino) {
            holder = "process " + std::to_string(pid);
            struct stat process {};
            if (::stat(("/proc/" + std::to_string(pid)).c_str(), &process) == 0) {
                holder += ", user " + UserName(process.st_uid);
            }
            break;
        }
    }
    std::fclose(locks);
    return holder;
}

// Opens the lock file, making it when it is not there; never waits and never follows a
// link. Anything but a regular file in its place is refused before it could be opened for
// long (a FIFO would block an open, a device might do anything). An existing file is opened
// without O_CREAT: in a sticky directory the kernel (fs.protected_regular) refuses O_CREAT
// on a file another user owns, even when it exists. Gives -1 with why.
int OpenLockFile(const std::string& path, const std::string& directory, std::string& why) {
    for (int tries = 0; tries < 3; ++tries) {
        struct stat seen {};
        if (::lstat(path.c_str(), &seen) == 0) {
            if (!S_ISREG(seen.st_mode)) {
                why = NotALockFile(path, seen);
                return -1;
            }
            const int fd =
                ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
            if (fd < 0) {
                if (errno == ENOENT) {
                    continue;  // removed since: make it
                }
                why = errno == ELOOP ? path + " is a symbolic link, not a lock file: remove it"
                                     : path + ": " + std::strerror(errno) +
                                           " (it belongs to user " + UserName(seen.st_uid) + ")";
                return -1;
            }
            struct stat opened {};
            if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
                why = NotALockFile(path, opened);  // swapped since the look
                ::close(fd);
                return -1;
            }
            return fd;
        }
        if (errno != ENOENT) {
            why = Failed(path, directory, errno);
            return -1;
        }
        const int fd = ::open(
            path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd >= 0) {
            ::fchmod(fd, 0644);  // whatever the umask: every user must be able to open it
            return fd;
        }
        if (errno != EEXIST) {
            why = Failed(path, directory, errno);
            return -1;
        }
        // Another process made it between the look and the open: open theirs.
    }
    why = path + ": keeps changing while it is opened";
    return -1;
}

}  // namespace

std::string DefaultClaimDirectory() {
    return VERDANTHOS_CLAIM_DIRECTORY;
}

ClaimResult ClaimByLockFile(const std::string& directory, const std::string& identity) {
    const std::string path = directory + "/verdanthos-update-" + ClaimKey(identity) + ".lock";
    std::string why;
    const int fd = OpenLockFile(path, directory, why);
    if (fd < 0) {
        return {nullptr, why, {}};
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            struct stat info {};
            std::string holder;
            if (::fstat(fd, &info) == 0) {
                holder = LockHolder(info);
                if (holder.empty()) {
                    holder = "its lock file " + path + " belongs to user " + UserName(info.st_uid);
                }
            }
            ::close(fd);
            return {nullptr, {}, holder};
        }
        ::close(fd);
        return {nullptr, path + ": " + std::strerror(error), {}};
    }
    return {std::make_unique<LockFileClaim>(fd), {}, {}};
}

}  // namespace verdanthos::link
