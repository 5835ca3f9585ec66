// The command line's output queue: order across both streams, a reader that does not read
// holds up no writer, and a system without the thread still gets every line.
#include "cli/output_queue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>

#include <thread>

#include "support/bounded_run.h"
#endif

namespace verdanthos {
namespace {

using namespace std::chrono_literals;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, got);
    }
    return text;
}

std::thread NoThread(std::function<void()> /*body*/) {
    throw std::system_error(EAGAIN, std::generic_category(), "no thread");
}

// Both streams into one file, as `2>&1` makes them: the lines come in the order they were
// said, and a line on error output never overtakes output not yet flushed.
TEST(OutputQueue, BothStreamsKeepTheOrderTheyWereSaidIn) {
    for (const bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "queued" : "no thread: written at once");
        File file(std::tmpfile());
        ASSERT_TRUE(file);
        {
            cli::OutputQueue queue(file.get(), file.get(),
                                   threaded ? link::ThreadStarter(link::StartThread) : NoThread);
            EXPECT_EQ(queue.Queued(), threaded);
            std::ostream out(&queue.OutBuffer());
            std::ostream err(&queue.ErrBuffer());
            out << "log 1\n" << std::flush;
            err << "note 1\n" << std::flush;
            out << "log 2\n";  // not flushed: still goes before the next note
            err << "note 2\n" << std::flush;
            queue.Drain();
            EXPECT_EQ(Contents(file.get()), "log 1\nnote 1\nlog 2\nnote 2\n");
            err << "note ";
            err << "3\n" << std::flush;  // pieces in a row: still whole in the file
            out << "log 3\n";            // flushed by the end alone
        }
        EXPECT_EQ(Contents(file.get()), "log 1\nnote 1\nlog 2\nnote 2\nnote 3\nlog 3\n");
    }
}

#ifndef _WIN32
// A pipe that nobody reads holds far less than is written to it: every write returns
// anyway, and once the reader reads, every line arrives whole and in order.
TEST(OutputQueue, AReaderThatDoesNotReadHoldsUpNoWriter) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    File write(fdopen(ends[1], "w"));
    ASSERT_TRUE(write);
    constexpr int kLines = 20000;  // some 600 KB, the pipe holds 64 KiB
    auto queue = std::make_shared<cli::OutputQueue>(write.get(), write.get());
    const auto wrote = test::RunBounded(
        [queue] {
            std::ostream out(&queue->OutBuffer());
            for (int i = 0; i < kLines; ++i) {
                out << "line " + std::to_string(i) + " of the log, as long as a log line is\n"
                    << std::flush;
            }
            return true;
        },
        20s);
    ASSERT_TRUE(wrote.has_value()) << "a write waited for the reader";
    std::string read;
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
            read.append(buffer, static_cast<std::size_t>(got));
        }
    });
    queue.reset();  // everything written
    write.reset();
    reader.join();
    close(ends[0]);
    std::string expected;
    for (int i = 0; i < kLines; ++i) {
        expected += "line " + std::to_string(i) + " of the log, as long as a log line is\n";
    }
    EXPECT_EQ(read, expected);
}
#endif

}  // namespace
}  // namespace verdanthos
