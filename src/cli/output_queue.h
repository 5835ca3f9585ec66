// Standard output and standard error through a queue of their own: what the run writes is
// taken at once and written out by a thread of the queue's, so that an update never waits
// on whoever reads its log (a pipe into a reader that pauses, a terminal on hold) and runs
// at the link's speed. The order across both streams is the order in which they were
// flushed, and error output first hands over what output still holds: a log line never
// comes after a line that was said after it (`2>&1 | tee` keeps whole lines in order).
#pragma once

#include <cstddef>
#include <cstdio>
#include <deque>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

#include "base/mutex.h"
#include "base/thread_starter.h"

namespace verdanthos::cli {

class OutputQueue {
public:
    // What may wait unwritten; a whole run writes far less (its lines are bounded by the
    // update file's size), so only a run gone wild ever waits for its reader.
    static constexpr std::size_t kLimit = 16u << 20;

    // Writes into out and err. When the system will not start the writing thread, each
    // flush is written at once instead, as a stream without a queue does.
    OutputQueue(std::FILE* out, std::FILE* err,
                const link::ThreadStarter& startThread = link::StartThread);
    // Writes everything handed over, in order, then ends the thread.
    ~OutputQueue();
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    // The buffers to write through; each flush hands over what was written since.
    std::streambuf& OutBuffer() { return out_; }
    std::streambuf& ErrBuffer() { return err_; }

    // Returns once everything flushed so far has been written out.
    void Drain();
    // The writing thread runs (false: written at once).
    bool Queued() const { return !direct_; }

private:
    class Buffer : public std::streambuf {
    public:
        Buffer(OutputQueue& queue, bool error) : queue_(queue), error_(error) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        OutputQueue& queue_;
        const bool error_;
    };
    struct Chunk {
        bool error;
        std::string text;
    };

    void Append(bool error, const char* text, std::size_t count);
    void Flush(bool error);
    // Moves what a stream holds into the queue; the caller holds mutex_.
    void Hand(bool error) REQUIRES(mutex_);
    void Write(const Chunk& chunk) const;
    void WriterThread();

    std::FILE* const outFile_;
    std::FILE* const errFile_;
    Buffer out_{*this, false};
    Buffer err_{*this, true};

    Mutex mutex_;
    CondVar wake_{mutex_};                       // the writer: something to write, or the end
    CondVar written_{mutex_};                    // Drain and a full queue: the writer wrote some
    std::string pendingOut_ GUARDED_BY(mutex_);  // written, not yet flushed
    std::string pendingErr_ GUARDED_BY(mutex_);
    std::deque<Chunk> chunks_ GUARDED_BY(mutex_);
    std::size_t queued_ GUARDED_BY(mutex_) = 0;  // bytes in chunks_ and being written
    bool writing_ GUARDED_BY(mutex_) = false;    // the writer holds chunks outside the queue
    bool stopping_ GUARDED_BY(mutex_) = false;
    bool direct_ = true;  // no thread: each flush is written at once, under mutex_
    std::thread thread_;
};

// Sends std::cout and std::cerr through the queue for its lifetime (so that every writer,
// and whoever compares a stream with std::cout, still finds them), then gives them their
// own buffers back, everything written.
class QueuedStandardStreams {
public:
    explicit QueuedStandardStreams(OutputQueue& queue);
    ~QueuedStandardStreams();
    QueuedStandardStreams(const QueuedStandardStreams&) = delete;
    QueuedStandardStreams& operator=(const QueuedStandardStreams&) = delete;

private:
    OutputQueue& queue_;
    std::streambuf* const out_;
    std::streambuf* const err_;
};

}  // namespace verdanthos::cli
