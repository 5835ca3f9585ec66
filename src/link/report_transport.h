// Moves reports between the session and the opened device. WriteDoneThread performs each
// write that waits for the wire (hidraw's) and clears the write-busy flag when it is done; a
// write that only hands the report over (the simulated bus's) is made on the caller's
// thread instead. ReadReportThread keeps one read pending while a device is open and
// publishes every input report into the link state.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "base/mutex.h"
#include "base/thread_starter.h"
#include "bus/hid_bus.h"
#include "link/link_state.h"
#include "update/ports.h"

namespace verdanthos::link {

class ReportTransport : public ReportWriter {
public:
    // Runs a task on the thread that scans, once its current work is done.
    using Poster = std::function<void(std::function<void()> task)>;

    // With post, the reader's line about a failed open is logged through it, so that it
    // follows everything the scan that attached the device says; without, from the reader.
    ReportTransport(LinkState& link, LogSink& log, Poster post = {});
    ~ReportTransport() override;
    ReportTransport(const ReportTransport&) = delete;
    ReportTransport& operator=(const ReportTransport&) = delete;

    // Starts WriteDoneThread, then ReadReportThread; once. A thread the system will not
    // start throws std::system_error, and the transport stays unusable (a write handed to a
    // missing writer would stay under way for ever, a missing reader publish nothing).
    void Start(const ThreadStarter& startThread = StartThread);

    // Hands an opened device to both threads; null stands for a failed open, which
    // surfaces as the invalid-handle messages on first use.
    void Attach(std::shared_ptr<HidDevice> device);
    // Ends the pending read and the write under way (a hung module may never finish it)
    // and releases the device; returns once both threads have let go of it, so nothing
    // reads or writes a closed device and the next device's writes are not held up.
    void Detach();
    bool Attached() const;

    // True when the write is under way (handed to WriteDoneThread, for a device whose
    // writes wait for the wire) or completed at once; false when it was refused or, made at
    // once, failed. Every refusal and failure is logged (a device that has gone only marks
    // the link lost).
    bool WriteReport(const Report& report) override;

private:
    // Logs a failed write, or marks the link lost when the device has gone.
    void Finish(const IoResult& result);
    void WriteDoneThread();
    void ReadReportThread();

    LinkState& link_;
    LogSink& log_;
    const Poster post_;

    mutable Mutex mutex_;
    // Separate, so that a write wakes only the writer and a read only whoever waits on it.
    CondVar writerWake_{mutex_};
    CondVar readerWake_{mutex_};  // the reader, and Detach waiting for the reader
    bool stopping_ GUARDED_BY(mutex_) = false;
    bool attached_ GUARDED_BY(mutex_) = false;  // a scan opened (or tried to open) a device
    // The open device as the reader and the writer use it; null: none (closed or failed).
    std::shared_ptr<HidDevice> g_hReadReport GUARDED_BY(mutex_);   // read from by the reader
    std::shared_ptr<HidDevice> g_hWriteReport GUARDED_BY(mutex_);  // written to by the writer
    // Tells the reader a new device was attached.
    std::uint64_t attachCount_ GUARDED_BY(mutex_) = 0;
    bool reading_ GUARDED_BY(mutex_) = false;  // the reader is inside Read
    // The device the writer is inside Write on; Detach waits for it on writeEnded_.
    std::shared_ptr<HidDevice> writing_ GUARDED_BY(mutex_);
    CondVar writeEnded_{mutex_};
    struct PendingWrite {
        std::shared_ptr<HidDevice> device;
        Report report;
        std::uint64_t id;
    };
    std::optional<PendingWrite> pendingWrite_ GUARDED_BY(mutex_);

    bool started_ = false;  // the scanning thread only
    std::thread writer_;
    std::thread reader_;
};

}  // namespace verdanthos::link
