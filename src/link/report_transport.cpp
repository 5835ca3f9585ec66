#include "link/report_transport.h"

#include <string>

#include "update/log_format.h"
#include "update/messages.h"

namespace verdanthos::link {

ReportTransport::ReportTransport(LinkState& link, LogSink& log) : link_(link), log_(log) {}

ReportTransport::~ReportTransport() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    writerWake_.notify_all();
    readerWake_.notify_all();
    if (auto device = [&] {
            std::lock_guard lock(mutex_);
            return g_hReadReport;
        }()) {
        device->CancelRead();
    }
    if (writer_.joinable()) {
        writer_.join();
    }
    if (reader_.joinable()) {
        reader_.join();
    }
}

void ReportTransport::Start() {
    if (writer_.joinable()) {
        return;
    }
    writer_ = std::thread([this] { WriteDoneThread(); });
    reader_ = std::thread([this] { ReadReportThread(); });
}

void ReportTransport::Attach(std::shared_ptr<HidDevice> device) {
    {
        std::lock_guard lock(mutex_);
        g_hReadReport = device;
        g_hWriteReport = std::move(device);
        attached_ = true;
        ++attachCount_;
    }
    readerWake_.notify_all();
}

void ReportTransport::Detach() {
    std::unique_lock lock(mutex_);
    auto device = std::move(g_hReadReport);
    g_hReadReport.reset();
    g_hWriteReport.reset();
    attached_ = false;
    if (device) {
        device->CancelRead();
        readerWake_.wait(lock, [&] { return !reading_ || stopping_; });
    }
    // A write in flight keeps its own reference; the device closes when it finishes.
}

bool ReportTransport::Attached() const {
    std::lock_guard lock(mutex_);
    return attached_;
}

bool ReportTransport::WriteReport(const Report& report) {
    if (!link_.Connected()) {
        log_.AppendLog(msg::kDisconnected, 1, 1);
        return false;
    }
    std::unique_lock lock(mutex_);
    if (!g_hWriteReport) {
        lock.unlock();
        log_.AppendLog(msg::kInvalidWriteHandle, 1, 1);
        return false;
    }
    if (link_.WriteBusy()) {
        lock.unlock();
        log_.AppendLog(msg::kWriteBusy, 1, 1);
        return false;
    }
    if (g_hWriteReport->WriteCompletesAtOnce()) {
        // Completed at once: no hand-over to the worker, so no thread wake-up per frame.
        auto device = g_hWriteReport;
        const std::uint64_t id = link_.BeginWrite();
        lock.unlock();
        Finish(device->Write(report));
        link_.EndWrite(id);
        return true;
    }
    pendingWrite_ = PendingWrite{g_hWriteReport, report, link_.BeginWrite()};
    lock.unlock();
    writerWake_.notify_one();
    return true;
}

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
    std::unique_lock lock(mutex_);
    while (true) {
        writerWake_.wait(lock, [&] { return stopping_ || pendingWrite_.has_value(); });
        if (stopping_) {
            return;
        }
        PendingWrite write = std::move(*pendingWrite_);
        pendingWrite_.reset();
        lock.unlock();

        Finish(write.device->Write(write.report));
        // Cleared only if no later write has started meanwhile.
        link_.EndWrite(write.id);
        write.device.reset();
        lock.lock();
    }
}

void ReportTransport::ReadReportThread() {
    std::unique_lock lock(mutex_);
    std::uint64_t servedAttach = 0;  // the attach whose device went away or failed
    Report buffer{};
    while (true) {
        readerWake_.wait(lock, [&] {
            return stopping_ || (attached_ && link_.Connected() && attachCount_ != servedAttach);
        });
        if (stopping_) {
            return;
        }
        auto device = g_hReadReport;
        if (!device) {
            servedAttach = attachCount_;  // say it once per failed open
            lock.unlock();
            log_.AppendLog(msg::kInvalidReadHandle, 1, 1);
            lock.lock();
            continue;
        }
        reading_ = true;
        lock.unlock();
        const IoResult result = device->Read(buffer);
        device.reset();
        lock.lock();
        reading_ = false;
        readerWake_.notify_all();  // Detach may be waiting for us

        switch (result.status) {
            case IoStatus::Ok:
                link_.PublishReport(buffer, result.count);
                break;
            case IoStatus::Cancelled:
                break;  // the device is being closed; Detach is waiting for us
            case IoStatus::Gone:
            case IoStatus::Unsupported:
            case IoStatus::Failed:
                // Reading again would fail at once; wait for the next device.
                servedAttach = attachCount_;
                link_.MarkLost();
                break;
        }
    }
}

}  // namespace verdanthos::link
