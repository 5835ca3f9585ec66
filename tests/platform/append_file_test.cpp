// The station's report file: appended to, never truncated, never through a link, never
// anything but a regular file.
#include "platform/append_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace verdanthos {
namespace {

// Binary mode keeps newline bytes untranslated, so the comparisons below are byte for byte. A file
// that cannot be opened reads as an empty string, which none of the expected texts equals.
std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(AppendFile, AddsLinesAfterWhatIsThereAlready) {
    test::TempDir dir;
    const std::string path = dir.Write("report.jsonl", "{\"earlier\":1}\n");
    for (const char* line : {"{\"a\":1}\n", "{\"b\":2}\n"}) {
        // Opened afresh for each line: an open that truncated would lose the earlier record, and
        // the second pass would leave only {"b":2}.
        platform::AppendFile opened = platform::OpenAppendFile(path);
        ASSERT_TRUE(opened.file);
        std::string error;
        EXPECT_TRUE(platform::AppendDurably(opened.file.get(), line, error)) << error;
    }
    EXPECT_EQ(Read(path), "{\"earlier\":1}\n{\"a\":1}\n{\"b\":2}\n");
}

TEST(AppendFile, MakesAFileThatIsNotThereYet) {
    test::TempDir dir;
    const auto path = dir.path() / "new.jsonl";
    platform::AppendFile opened = platform::OpenAppendFile(path.string());
    ASSERT_TRUE(opened.file);
    std::string error;
    ASSERT_TRUE(platform::AppendDurably(opened.file.get(), "x\n", error)) << error;
    // The handle is given up before the file is read back by its path.
    opened.file.reset();
    EXPECT_EQ(Read(path), "x\n");
}

TEST(AppendFile, RefusesADirectory) {
    test::TempDir dir;
    const platform::AppendFile opened = platform::OpenAppendFile(dir.path().string());
    EXPECT_FALSE(opened.file);
    // Either report will do: a flag for the wrong kind of file, or an error code from the failed
    // open.
    EXPECT_TRUE(opened.notRegular || opened.error != 0);
}

#ifndef _WIN32
TEST(AppendFile, FollowsNoLink) {
    test::TempDir dir;
    const std::string target = dir.Write("firmware.led", "precious\n");
    const auto link = dir.path() / "report.jsonl";
    // The target is an existing regular file, so only the link itself gives a reason to refuse.
    std::filesystem::create_symlink(target, link);
    const platform::AppendFile opened = platform::OpenAppendFile(link.string());
    EXPECT_FALSE(opened.file);
    EXPECT_TRUE(opened.link);
    EXPECT_EQ(Read(target), "precious\n");
}
#endif

}  // namespace
}  // namespace verdanthos
