// Update claims: the key an identity goes by, and the lock files of the Linux backend.
#include "link/update_claim.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "link/hidraw/lock_file_claim.h"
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

TEST(LockFileClaim, DefaultDirectoryIsThereAndWritable) {
    const std::string directory = DefaultClaimDirectory();
    EXPECT_TRUE(directory == "/run/lock" || directory == "/tmp") << directory;
    EXPECT_EQ(::access(directory.c_str(), W_OK | X_OK), 0);
}

}  // namespace
}  // namespace verdanthos::link
