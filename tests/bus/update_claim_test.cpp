// Update claims: the key an identity goes by, and the lock files of the Linux backend.
#include "bus/update_claim.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "bus/hidraw/lock_file_claim.h"
#include "support/bounded_run.h"
#include "support/non_regular_files.h"
#include "support/temp_dir.h"

namespace verdanthos::link {
namespace {

TEST(ClaimKey, IsOneSafeNamePerIdentityWhateverItsCase) {
    struct Case {
        const char* identity;
        const char* key;
    };
    const Case cases[] = {
        {"usb-1", "usb-1"},
        {"USB-1", "usb-1"},  // identities compare without regard to case
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"},  // every letter
        {"pci-0000:00:14.0-usb-0:1.2:1.0", "pci-0000%3A00%3A14.0-usb-0%3A1.2%3A1.0"},
        {"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd"},  // never a path of its own
        {"\\\\?\\hid#vid_f0e1&pid_5a01#7&1a2b", "%5C%5C%3F%5Chid%23vid_f0e1%26pid_5a01%237%261a2b"},
        {"caf\xc3\xa9 1", "caf%C3%A9%201"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClaimKey(c.identity), c.key) << c.identity;
    }
    // A long one fits a name, and keeps apart from one that differs only in its tail.
    const std::string longA = std::string(300, 'a') + "1";
    const std::string longB = std::string(300, 'a') + "2";
    EXPECT_LE(ClaimKey(longA).size(), 160u);
    EXPECT_NE(ClaimKey(longA), ClaimKey(longB));
    EXPECT_EQ(ClaimKey(longA), ClaimKey(std::string(300, 'A') + "1"));
    // Only letters fold: the neighbours of A and Z stay apart from those of a and z.
    EXPECT_NE(ClaimKey("usb-@"), ClaimKey("usb-`"));
    EXPECT_NE(ClaimKey("usb-["), ClaimKey("usb-{"));
}

TEST(InProcessClaims, OneHolderPerIdentityUntilItsTokenGoes) {
    InProcessClaims claims;
    ClaimResult first = claims.Claim("usb-1");
    ASSERT_NE(first.claim, nullptr);
    const ClaimResult again = claims.Claim("USB-1");
    EXPECT_EQ(again.claim, nullptr);
    EXPECT_TRUE(again.detail.empty());
    EXPECT_NE(claims.Claim("usb-2").claim, nullptr);  // another module is free
    first.claim.reset();
    EXPECT_NE(claims.Claim("usb-1").claim, nullptr);
}

TEST(LockFileClaim, OneHolderPerIdentityAcrossOpenFiles) {
    test::TempDir dir;
    ClaimResult first = ClaimByLockFile(dir.path().string(), "usb-0:1.2:1.0");
    ASSERT_NE(first.claim, nullptr) << first.detail;
    const ClaimResult again = ClaimByLockFile(dir.path().string(), "USB-0:1.2:1.0");
    EXPECT_EQ(again.claim, nullptr);
    EXPECT_TRUE(again.detail.empty()) << again.detail;
    EXPECT_NE(ClaimByLockFile(dir.path().string(), "usb-0:1.3:1.0").claim, nullptr);

    // Readable by every user whatever the umask: another user opens it read-only to lock.
    const auto file = dir.path() / ("verdanthos-update-" + ClaimKey("usb-0:1.2:1.0") + ".lock");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    first.claim.reset();  // the file stays; only the lock counts
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_NE(ClaimByLockFile(dir.path().string(), "usb-0:1.2:1.0").claim, nullptr);
}

TEST(LockFileClaim, ALinkPlantedInItsPlaceIsNotFollowed) {
    test::TempDir dir;
    const std::string target = dir.Write("elsewhere", "x");
    std::filesystem::create_symlink(
        target, dir.path() / ("verdanthos-update-" + ClaimKey("usb-1") + ".lock"));
    const ClaimResult result = ClaimByLockFile(dir.path().string(), "usb-1");
    EXPECT_EQ(result.claim, nullptr);
    EXPECT_FALSE(result.detail.empty());  // no claim made, and it says why
}

std::string LockPath(const test::TempDir& dir, const std::string& identity) {
    return (dir.path() / ("verdanthos-update-" + ClaimKey(identity) + ".lock")).string();
}

std::string Me() {
    const passwd* const me = ::getpwuid(::geteuid());
    return me != nullptr ? me->pw_name : "uid " + std::to_string(::geteuid());
}

// Whatever another user plants at the lock path, the claim never waits on it (a FIFO would
// block an open for good) and never reads as busy: it is refused as no claim at all, and
// the refusal names the path, what is there and whose it is.
TEST(LockFileClaim, AnythingButARegularFileIsRefusedAtOnceNamingItsOwner) {
    struct Case {
        const char* name;
        std::function<bool(const std::string& path, const test::TempDir& dir)> plant;
        const char* kind;
    };
    const Case cases[] = {
        {"fifo", [](const std::string& path, const test::TempDir&) { return test::MakeFifo(path); },
         "is a FIFO of user "},
        {"socket",
         [](const std::string& path, const test::TempDir&) { return test::MakeSocketFile(path); },
         "is a socket of user "},
        {"directory",
         [](const std::string& path, const test::TempDir&) {
             return std::filesystem::create_directory(path);
         },
         "is a directory of user "},
        {"link to a FIFO",
         [](const std::string& path, const test::TempDir& dir) {
             const auto fifo = dir.path() / "fifo";
             if (!test::MakeFifo(fifo)) {
                 return false;
             }
             std::filesystem::create_symlink(fifo, path);
             return true;
         },
         "is a symbolic link of user "},
        {"link to a file",
         [](const std::string& path, const test::TempDir& dir) {
             std::filesystem::create_symlink(dir.Write("elsewhere", "x"), path);
             return true;
         },
         "is a symbolic link of user "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = LockPath(dir, "usb-1");
        ASSERT_TRUE(c.plant(path, dir));
        const std::string directory = dir.path().string();
        const auto result = test::RunBounded(
            [directory] {
                const ClaimResult claimed = ClaimByLockFile(directory, "usb-1");
                return std::make_pair(claimed.claim != nullptr, claimed.detail);
            },
            std::chrono::seconds(10),
            [&] {
                test::ReleaseFifoReader(path);
                test::ReleaseFifoReader(dir.path() / "fifo");
            });
        ASSERT_TRUE(result) << "the claim waited on what is at " << path;
        EXPECT_FALSE(result->first);
        EXPECT_EQ(result->second, path + " " + c.kind + Me() + ", not a lock file: remove it");
    }
}

// Held by another process: the refusal is busy (no detail) and says which process and user
// hold it, as /proc/locks tells.
TEST(LockFileClaim, BusySaysTheProcessAndUserThatHoldIt) {
    test::TempDir dir;
    const std::string directory = dir.path().string();
    int told[2];
    int hold[2];
    ASSERT_EQ(::pipe(told), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(hold[1]);
        const ClaimResult held = ClaimByLockFile(directory, "usb-1");
        const char word = held.claim ? 'y' : 'n';
        (void)!::write(told[1], &word, 1);
        char never;
        (void)!::read(hold[0], &never, 1);  // until its parent lets go
        ::_exit(0);
    }
    ::close(told[1]);
    ::close(hold[0]);
    char word = 0;
    ASSERT_EQ(::read(told[0], &word, 1), 1);
    ASSERT_EQ(word, 'y');
    const ClaimResult busy = ClaimByLockFile(directory, "usb-1");
    EXPECT_EQ(busy.claim, nullptr);
    EXPECT_EQ(busy.detail, "");
    EXPECT_EQ(busy.holder, "process " + std::to_string(child) + ", user " + Me());
    ::close(hold[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(told[0]);
}

// The claim directory is one place whoever runs the tool: a missing one, or one this user
// may not write, refuses the claim and says why, never claims somewhere else.
TEST(LockFileClaim, AnUnusableClaimDirectoryIsARefusalThatSaysSo) {
    test::TempDir dir;
    const std::string missing = (dir.path() / "missing").string();
    const ClaimResult none = ClaimByLockFile(missing, "usb-1");
    EXPECT_EQ(none.claim, nullptr);
    EXPECT_EQ(none.detail, missing + "/verdanthos-update-usb-1.lock: " + std::strerror(ENOENT) +
                               " (the claim directory " + missing +
                               " is missing; the package makes it)");
    if (::geteuid() != 0) {  // root writes where it likes
        const auto closed = dir.path() / "closed";
        std::filesystem::create_directory(closed);
        ::chmod(closed.c_str(), 0555);
        const ClaimResult refused = ClaimByLockFile(closed.string(), "usb-1");
        EXPECT_EQ(refused.claim, nullptr);
        EXPECT_NE(refused.detail.find("this user may not make files in the claim directory " +
                                      closed.string()),
                  std::string::npos)
            << refused.detail;
        ::chmod(closed.c_str(), 0755);
    }
}

TEST(LockFileClaim, DiesWithTheProcessThatHeldIt) {
    test::TempDir dir;
    const std::string directory = dir.path().string();
    int told[2];
    int hold[2];
    ASSERT_EQ(::pipe(told), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const ClaimResult held = ClaimByLockFile(directory, "usb-1");
        const char word = held.claim ? 'y' : 'n';
        (void)!::write(told[1], &word, 1);
        char never;
        (void)!::read(hold[0], &never, 1);  // until killed
        ::_exit(0);
    }
    ::close(told[1]);
    ::close(hold[0]);
    char word = 0;
    ASSERT_EQ(::read(told[0], &word, 1), 1);
    ASSERT_EQ(word, 'y');
    EXPECT_EQ(ClaimByLockFile(directory, "usb-1").claim, nullptr);

    ::kill(child, SIGKILL);  // a crash: nothing of its own runs
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_NE(ClaimByLockFile(directory, "usb-1").claim, nullptr);
    ::close(told[0]);
    ::close(hold[1]);
}

TEST(LockFileClaim, DefaultDirectoryIsTheBuildsWhoeverAsks) {
    EXPECT_EQ(DefaultClaimDirectory(), VERDANTHOS_TEST_CLAIM_DIRECTORY);
}

}  // namespace
}  // namespace verdanthos::link
