// Why an update file is refused, explained in memory bounded by the image's size whatever
// the file holds: a file of gigabytes with no line break is explained as fast as refused.
// This program refuses any single allocation above a cap while one is set, as a `ulimit -v`
// would refuse the memory; a reader that takes a whole line into a string meets it at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "cli/exit_codes.h"
#include "cli/file_problem.h"
#include "cli_run.h"
#include "support/temp_dir.h"

namespace {
std::atomic<std::size_t> g_allocationCap{0};  // 0: none
}  // namespace

// The replacements pair malloc with free themselves; GCC sees only the free in the delete.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    const std::size_t cap = g_allocationCap.load(std::memory_order_relaxed);
    if (cap != 0 && size > cap) {
        throw std::bad_alloc();
    }
    if (void* const memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace verdanthos {
namespace {

using ::testing::HasSubstr;

constexpr std::size_t kCap = 16u << 20;  // far above the image's 128 KiB, far below the files

// Sets the cap for as long as it lives.
class AllocationCap {
public:
    AllocationCap() { g_allocationCap = kCap; }
    ~AllocationCap() { g_allocationCap = 0; }
    AllocationCap(const AllocationCap&) = delete;
    AllocationCap& operator=(const AllocationCap&) = delete;
};

// A file of size bytes that begins with start and is NULs after it, sparse: no disk taken.
std::string SparseFile(const test::TempDir& dir, const std::string& name, const std::string& start,
                       std::uintmax_t size) {
    const std::string path = (dir.path() / name).string();
    std::ofstream(path, std::ios::binary) << start;
    std::filesystem::resize_file(path, size);
    return path;
}

TEST(FileProblem, AHugeFileWithoutALineBreakIsExplainedInBoundedMemory) {
    test::TempDir dir;
    constexpr std::uintmax_t k2GiB = std::uintmax_t{2} << 30;
    struct Case {
        const char* name;
        std::string path;
        std::string problem;
    };
    const Case cases[] = {
        // NUL padding ends a text, up to 64 KiB of it.
        {"NULs from the start", SparseFile(dir, "Verdanthos_nul.led", "", k2GiB),
         "bad text at line 1, column 65537 (only hexadecimal byte values separated by spaces "
         "belong "
         "there)"},
        {"NULs after a good line", SparseFile(dir, "Verdanthos_late.led", "00 02 00 00\n", k2GiB),
         "bad text at line 2, column 65537 (only hexadecimal byte values separated by spaces "
         "belong "
         "there)"},
        // White space is read to its end, but never held.
        {"spaces without a break",
         [&] {
             const std::string path = (dir.path() / "Verdanthos_blank.led").string();
             std::ofstream(path, std::ios::binary) << "00 02 00 00 " << std::string(kCap * 2, ' ');
             return path;
         }(),
         ""},
        {"a line past the image's size",
         [&] {
             const std::string path = (dir.path() / "Verdanthos_big.led").string();
             std::ofstream out(path, std::ios::binary);
             for (std::size_t i = 0; i < (kCap * 2) / 3; ++i) {
                 out << "00 ";
             }
             return path;
         }(),
         "more than the module's 131072 bytes (line 1, column 393217)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        {
            const AllocationCap cap;
            EXPECT_NO_THROW(problem = cli::DescribeFileProblem(c.path));
        }
        EXPECT_EQ(problem,
                  c.problem.empty() ? "" : c.path + ": " + c.problem + "; get the file again");
    }
}

// The update and --check say why, under the same cap, and end as a refused file does.
TEST(FileProblem, TheUpdateAndCheckSayWhyAHugeFileIsRefused) {
    test::TempDir dir;
    const std::string path = SparseFile(dir, "Verdanthos_nul.led", "", std::uintmax_t{2} << 30);
    for (const auto& args : {std::vector<std::string>{"--check", path},
                             std::vector<std::string>{"--simulate", path}}) {
        SCOPED_TRACE(args.front());
        test::CliRun run{};
        {
            const AllocationCap cap;
            EXPECT_NO_THROW(run = test::RunTool(args));
        }
        EXPECT_EQ(run.code, cli::kExitFileRefused) << run.err;
        EXPECT_THAT(run.err, HasSubstr(path + ": bad text at line 1"));
    }
}

}  // namespace
}  // namespace verdanthos
