#include "link/report_transport.h"

#include <string>
#include <utility>

#include "update/log_format.h"
#include "update/messages.h"

namespace verdanthos::link {

ReportTransport::ReportTransport(LinkState& link, LogSink& log, Poster post)
    : link_(link), log_(log), post_(std::move(post)) {}

ReportTransport::~ReportTransport() {
    {
        // Set under the lock so that a thread between its check and its wait cannot miss it. From
        // here on the writer takes no further write, so the writing_ copied below is the last
        // there can be.
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    writerWake_.SignalAll();
    readerWake_.SignalAll();
    writeEnded_.SignalAll();
    std::shared_ptr<HidDevice> reading;
    std::shared_ptr<HidDevice> writing;
    {
        MutexLock lock(mutex_);
        reading = g_hReadReport;
        writing = writing_;
    }
    if (reading) {
        reading->CancelRead();
    }
    // A write that never completes would otherwise keep the process alive after Exit.
    if (writing) {
        writing->CancelWrite();
    }
    // Not joinable when Start was never called or could not start the thread.
    if (writer_.joinable()) {
        writer_.join();
    }
    if (reader_.joinable()) {
        reader_.join();
    }
}

void ReportTransport::Start(const ThreadStarter& startThread) {
    if (started_) {
        return;
    }
    started_ = true;
    // Without either thread the link would look connected and never carry a word: the
    // refusal goes to whoever starts the link, before anything is sent (the destructor
    // ends a writer that did start).
    writer_ = startThread([this] { WriteDoneThread(); });
    reader_ = startThread([this] { ReadReportThread(); });
}

void ReportTransport::Attach(std::shared_ptr<HidDevice> device) {
    {
        MutexLock lock(mutex_);
        g_hReadReport = device;
        g_hWriteReport = std::move(device);
        attached_ = true;
        ++attachCount_;
    }
    // The reader also requires Connected, and SetConnected wakes nobody here, so the link must be
    // marked connected before this call for the reader to begin.
    readerWake_.SignalAll();
}

void ReportTransport::Detach() {
    MutexLock lock(mutex_);
    auto device = std::move(g_hReadReport);
    g_hReadReport.reset();
    g_hWriteReport.reset();
    attached_ = false;
    if (device) {
        device->CancelRead();
        device->CancelWrite();  // also a write handed over but not yet started
    }
    // The writer may still be inside a write on a device from an earlier Attach, which the cancel
    // above did not reach.
    if (writing_ && writing_ != device) {
        writing_->CancelWrite();
    }
    // Wait releases mutex_, which the writer needs to clear writing_. Checking stopping_ lets the
    // wait end at shutdown as well.
    while (writing_ && !stopping_) {
        writeEnded_.Wait();
    }
    if (device) {
        while (reading_ && !stopping_) {
            readerWake_.Wait();
        }
    }
}

bool ReportTransport::Attached() const {
    MutexLock lock(mutex_);
    return attached_;
}

bool ReportTransport::WriteReport(const Report& report) {
    if (!link_.Connected()) {
        log_.AppendLog(msg::kDisconnected, 1, 1);
        return false;
    }
    MutexLock lock(mutex_);
    if (!g_hWriteReport) {
        lock.Unlock();
        log_.AppendLog(msg::kInvalidWriteHandle, 1, 1);
        return false;
    }
    // The busy check and BeginWrite happen under one hold of mutex_, so two callers cannot both
    // find the flag clear and start a write.
    if (link_.WriteBusy()) {
        lock.Unlock();
        log_.AppendLog(msg::kWriteBusy, 1, 1);
        return false;
    }
    if (g_hWriteReport->WriteCompletesAtOnce()) {
        // Completed at once: no hand-over to the worker, so no thread wake-up per frame.
        auto device = g_hWriteReport;
        const std::uint64_t id = link_.BeginWrite();
        lock.Unlock();
        const IoResult result = device->Write(report);
        // Finish comes before EndWrite: a waiter in WaitForReply may return once the busy flag
        // clears, and by then a lost device must be marked and a failure logged.
        Finish(result);
        link_.EndWrite(id);
        return result.status == IoStatus::Ok;
    }
    pendingWrite_ = PendingWrite{g_hWriteReport, report, link_.BeginWrite()};
    lock.Unlock();
    writerWake_.Signal();
    return true;
}

// Ok and Cancelled pass through silently. Unsupported logs two lines, the general failure with its
// error number and then its own.
void ReportTransport::Finish(const IoResult& result) {
    if (result.status == IoStatus::Gone) {
        link_.MarkLost();
    } else if (result.status == IoStatus::Failed || result.status == IoStatus::Unsupported) {
        log_.AppendLog(std::string(msg::kSendFailed) + FormatNumber(result.osError, 10), 1, 1);
        if (result.status == IoStatus::Unsupported) {
            log_.AppendLog(msg::kWriteUnsupported, 0, 1);
        }
    }
}

void ReportTransport::WriteDoneThread() {
    MutexLock lock(mutex_);
    while (true) {
        while (!stopping_ && !pendingWrite_.has_value()) {
            writerWake_.Wait();
        }
        // Stopping is tested before the pending write is taken, so a write not yet started is
        // dropped at shutdown.
        if (stopping_) {
            return;
        }
        PendingWrite write = std::move(*pendingWrite_);
        pendingWrite_.reset();
        // Set in the same hold of the lock that empties pendingWrite_, so Detach finds the device
        // as soon as the write has left the queue.
        writing_ = write.device;
        lock.Unlock();

        Finish(write.device->Write(write.report));
        // Cleared only if no later write has started meanwhile.
        link_.EndWrite(write.id);
        // The writer's own reference goes before writing_ is cleared, because Detach takes a null
        // writing_ to mean that the writer has let go.
        write.device.reset();
        lock.Lock();
        writing_.reset();
        writeEnded_.SignalAll();
    }
}

void ReportTransport::ReadReportThread() {
    MutexLock lock(mutex_);
    std::uint64_t servedAttach = 0;  // the attach whose device went away or failed
    Report buffer{};
    while (true) {
        // Each attach is served until its device fails. The first Attach makes attachCount_ 1
        // against a servedAttach of 0, so reading starts; a Gone result sets servedAttach to 1,
        // and the reader sleeps until the next Attach makes the count 2.
        while (!stopping_ && !(attached_ && link_.Connected() && attachCount_ != servedAttach)) {
            readerWake_.Wait();
        }
        if (stopping_) {
            return;
        }
        auto device = g_hReadReport;
        if (!device) {
            servedAttach = attachCount_;  // say it once per failed open
            // Logging or posting runs code outside this class, so mutex_ is not held across it.
            lock.Unlock();
            if (post_) {
                post_([this] { log_.AppendLog(msg::kInvalidReadHandle, 1, 1); });
            } else {
                log_.AppendLog(msg::kInvalidReadHandle, 1, 1);
            }
            lock.Lock();
            continue;
        }
        reading_ = true;
        lock.Unlock();
        const IoResult result = device->Read(buffer);
        // Dropped before reading_ turns false, so that Detach does not return while the reader
        // still holds the device.
        device.reset();
        lock.Lock();
        reading_ = false;
        readerWake_.SignalAll();  // Detach may be waiting for us

        switch (result.status) {
            case IoStatus::Ok:
                // LinkState takes its own lock inside this one. It never calls back into the
                // transport, so the two locks are always taken in this order.
                link_.PublishReport(buffer, result.count);
                break;
            case IoStatus::Cancelled:
                break;  // the device is being closed; Detach is waiting for us
            case IoStatus::Gone:
                servedAttach = attachCount_;  // wait for the next device
                link_.MarkLost();
                break;
            case IoStatus::Unsupported:
            case IoStatus::Failed:
                // Reading again would fail at once; wait for the next device. The device is
                // still there, so the update runs into its silence limit rather than ending.
                servedAttach = attachCount_;
                break;
        }
    }
}

}  // namespace verdanthos::link
