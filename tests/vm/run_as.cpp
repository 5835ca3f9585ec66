// Runs a program as another user, without the passwd database the test VM does not have:
// run_as UID GID PROGRAM [ARGS...]. Used to face the tool with a node it may not open.

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: run_as UID GID PROGRAM [ARGS...]\n");
        return 2;
    }
    const auto uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
    const auto gid = static_cast<gid_t>(std::strtoul(argv[2], nullptr, 10));
    // Groups first, then the group, then the user: each later step gives up the right to
    // do the earlier ones.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
        std::fprintf(stderr, "run_as: cannot become %u:%u: %s\n", uid, gid, std::strerror(errno));
        return 126;
    }
    if (getuid() != uid || geteuid() != uid || getegid() != gid || setuid(0) == 0) {
        std::fprintf(stderr, "run_as: privileges were not dropped\n");
        return 126;
    }
    execv(argv[3], argv + 3);
    std::fprintf(stderr, "run_as: %s: %s\n", argv[3], std::strerror(errno));
    return 127;
}
