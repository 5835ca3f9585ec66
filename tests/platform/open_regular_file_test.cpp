// What the OS side lets the update core and the scenario loader read.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/bounded_run.h"
#include "support/non_regular_files.h"
#include "support/temp_dir.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;

// NotRegular is a refusal told by the notRegular flag; OsError is a failure told by its system
// error code, with that flag clear.
enum class Expect { Opened, NotRegular, OsError };

// Each case opens one path under a time limit, because opening a FIFO without a writer can block
// for ever. The outcome is carried out as plain values and compared with the table.
TEST(OpenRegularFile, OpensRegularFilesAndSaysWhyNotOtherwise) {
    test::TempDir dir;
    const auto at = [&](const char* name) { return dir.path() / name; };
    dir.Write("plain.led", "00 02 00 00");
    std::filesystem::create_directory(at("dir.led"));
    struct Case {
        const char* name;
        std::filesystem::path path;
        Expect expect;
        int error = 0;
    };
#ifdef _WIN32
    const Case cases[] = {
        {"regular file", at("plain.led"), Expect::Opened},
        {"directory", at("dir.led"), Expect::NotRegular},
        {"device", "NUL", Expect::NotRegular},
        {"missing", at("missing.led"), Expect::OsError, 2},           // ERROR_FILE_NOT_FOUND
        {"missing folder", at("nowhere/x.led"), Expect::OsError, 3},  // ERROR_PATH_NOT_FOUND
    };
#else
    std::filesystem::create_symlink(at("plain.led"), at("link.led"));
    ASSERT_TRUE(test::MakeFifo(at("fifo.led")));
    // The link's own name looks like any update file, so only a check of what it leads to can tell
    // that it is a device.
    std::filesystem::create_symlink("/dev/zero", at("zero.led"));
    ASSERT_TRUE(test::MakeSocketFile(at("socket.led")));
    // The target is never created, so the link exists but opening through it fails with ENOENT.
    std::filesystem::create_symlink(at("nowhere.led"), at("dangling.led"));
    const Case cases[] = {
        {"regular file", at("plain.led"), Expect::Opened},
        {"link to a regular file", at("link.led"), Expect::Opened},
        {"FIFO without a writer", at("fifo.led"), Expect::NotRegular},
        {"directory", at("dir.led"), Expect::NotRegular},
        {"link to an endless device", at("zero.led"), Expect::NotRegular},
        {"device", "/dev/null", Expect::NotRegular},
        {"socket", at("socket.led"), Expect::OsError, ENXIO},  // open itself refuses one
        {"missing", at("missing.led"), Expect::OsError, ENOENT},
        {"dangling link", at("dangling.led"), Expect::OsError, ENOENT},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.path.string();
        // What a case found, with the file closed again on the test's side.
        struct Seen {
            bool opened;
            int error;
            bool notRegular;
            std::string text;
        };
        // The result is empty if the step did not finish within 20 seconds; the last function is
        // there to free a step stuck on a FIFO.
        const auto seen = test::RunBounded(
            [path] {
                const platform::RegularFile f = platform::OpenRegularFile(path);
                // The text stays empty unless a file was opened, so a refused path shows no
                // content.
                Seen s{f.file != nullptr, f.error, f.notRegular, {}};
                char buffer[64];
                if (f.file) {
                    // The file holds 11 characters, so a single read into 64 bytes takes all of it
                    // and would also show any surplus.
                    s.text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f.file.get()));
                }
                return s;
            },
            20s,
            [path] {
#ifndef _WIN32
                test::ReleaseFifoReader(path);
#endif
            });
        ASSERT_TRUE(seen.has_value()) << "the open waited";
        switch (c.expect) {
            case Expect::Opened:
                EXPECT_TRUE(seen->opened);
                EXPECT_EQ(seen->text, "00 02 00 00");
                break;
            // The error code is left unchecked here, since the flag alone carries the reason.
            case Expect::NotRegular:
                EXPECT_FALSE(seen->opened);
                EXPECT_TRUE(seen->notRegular);
                break;
            case Expect::OsError:
                EXPECT_FALSE(seen->opened);
                // A missing file must not pass for one of the wrong kind, so the flag has to be
                // clear as well as the code equal.
                EXPECT_FALSE(seen->notRegular);
                EXPECT_EQ(seen->error, c.error);
                break;
        }
    }
}

}  // namespace
}  // namespace verdanthos
