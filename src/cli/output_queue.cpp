#include "cli/output_queue.h"

#include <iostream>
#include <system_error>
#include <utility>

namespace verdanthos::cli {

OutputQueue::OutputQueue(std::FILE* out, std::FILE* err, const link::ThreadStarter& startThread)
    : outFile_(out), errFile_(err) {
    try {
        thread_ = startThread([this] { WriterThread(); });
        direct_ = false;
    } catch (const std::system_error&) {
        // Written at once: the run may still end with its own words on a short system.
    }
}

OutputQueue::~OutputQueue() {
    Flush(false);
    Flush(true);
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    wake_.SignalAll();
    if (thread_.joinable()) {
        thread_.join();
    }
}

OutputQueue::Buffer::int_type OutputQueue::Buffer::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        const char byte = traits_type::to_char_type(c);
        queue_.Append(error_, &byte, 1);
    }
    return traits_type::not_eof(c);
}

std::streamsize OutputQueue::Buffer::xsputn(const char* text, std::streamsize count) {
    queue_.Append(error_, text, static_cast<std::size_t>(count));
    return count;
}

int OutputQueue::Buffer::sync() {
    queue_.Flush(error_);
    return 0;
}

void OutputQueue::Append(bool error, const char* text, std::size_t count) {
    MutexLock lock(mutex_);
    (error ? pendingErr_ : pendingOut_).append(text, count);
}

void OutputQueue::Flush(bool error) {
    MutexLock lock(mutex_);
    // Output goes first, flushed or not: error output never overtakes it.
    Hand(false);
    if (error) {
        Hand(true);
    }
}

void OutputQueue::Hand(bool error) {
    std::string& pending = error ? pendingErr_ : pendingOut_;
    if (pending.empty()) {
        return;
    }
    Chunk chunk{error, std::move(pending)};
    pending.clear();
    if (direct_) {
        Write(chunk);
        return;
    }
    while (queued_ > kLimit && !stopping_) {
        written_.Wait();
    }
    queued_ += chunk.text.size();
    chunks_.push_back(std::move(chunk));
    wake_.Signal();
}

void OutputQueue::Drain() {
    Flush(false);
    Flush(true);
    MutexLock lock(mutex_);
    while (!direct_ && (!chunks_.empty() || writing_)) {
        written_.Wait();
    }
}

// One write per chunk where the stream can: a chunk is whole lines (or a redrawn bar),
// and a reader at the other end of a pipe never sees half of one. A reader that went away
// makes the write fail, quietly.
void OutputQueue::Write(const Chunk& chunk) const {
    std::FILE* const file = chunk.error ? errFile_ : outFile_;
    if (std::fwrite(chunk.text.data(), 1, chunk.text.size(), file) != chunk.text.size() ||
        std::fflush(file) != 0) {
        std::clearerr(file);
    }
}

void OutputQueue::WriterThread() {
    MutexLock lock(mutex_);
    while (true) {
        while (!stopping_ && chunks_.empty()) {
            wake_.Wait();
        }
        if (chunks_.empty()) {
            return;  // ending, and everything handed over is written
        }
        std::deque<Chunk> batch;
        batch.swap(chunks_);
        writing_ = true;
        lock.Unlock();
        // Pieces of one stream that follow each other go out in one write.
        std::size_t bytes = 0;
        while (!batch.empty()) {
            Chunk run = std::move(batch.front());
            batch.pop_front();
            while (!batch.empty() && batch.front().error == run.error) {
                run.text += batch.front().text;
                batch.pop_front();
            }
            bytes += run.text.size();
            Write(run);
        }
        lock.Lock();
        writing_ = false;
        queued_ -= bytes;
        written_.SignalAll();
    }
}

QueuedStandardStreams::QueuedStandardStreams(OutputQueue& queue)
    : queue_(queue),
      out_(std::cout.rdbuf(&queue.OutBuffer())),
      err_(std::cerr.rdbuf(&queue.ErrBuffer())) {}

QueuedStandardStreams::~QueuedStandardStreams() {
    std::cout.flush();
    std::cerr.flush();
    queue_.Drain();
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
}

}  // namespace verdanthos::cli
