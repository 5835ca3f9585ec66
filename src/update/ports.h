// What the update core needs from the rest of the system, as narrow interfaces.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "update/exchange_step.h"
#include "update/report_frame.h"

namespace verdanthos {

// Starts writing one output report; logs its own refusals. The update core does not
// consult the result (a refused frame shows up as a missing reply).
class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    virtual bool WriteReport(const Report& report) = 0;
};

// The link state as the update core uses it: the connection flags, the last reply and
// the wait for one. The link owns the threads behind it; the core only asks.
class LinkPort {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~LinkPort() = default;
    // The clock the waits below are measured on.
    virtual Clock::time_point Now() const { return Clock::now(); }
    virtual bool Connected() const = 0;     // g_bConnected
    virtual bool AwaitRestart() const = 0;  // g_bAwaitRestart
    virtual void SetAwaitRestart(bool await) = 0;
    // The device went away under an open link.
    virtual bool Lost() const = 0;

    // g_nReceived and g_rxReport: the count and bytes of the last input report.
    virtual std::uint32_t Received() const = 0;
    virtual void ClearReceived() = 0;
    virtual Report RxReport() const = 0;

    // g_txReport, the output report buffer SendCommand builds its frames in.
    virtual Report& TxReport() = 0;
    // How long SendCommand waits for a reply.
    virtual std::chrono::milliseconds ReplyDeadline() const = 0;
    // Waits until no write is in flight and a report has been counted, the link is lost,
    // or the deadline passes. True only for the first, which counts when it holds at the
    // wait's last look, made at the deadline or after it (never before).
    virtual bool WaitForReply(Clock::time_point deadline) = 0;

    // Every input report counted since the link was made, waited for or not.
    virtual std::uint64_t ReportCount() const = 0;
    virtual ExchangeStep& Step() = 0;
    // Waits until no report has come for `quiet`, the link is lost, or `giveUp` passes;
    // whatever came is discarded. True when the link fell quiet.
    virtual bool WaitForQuiet(std::chrono::milliseconds quiet, Clock::time_point giveUp) = 0;
};

// One log message with the optional time suffix and line break (1 switches each on).
class LogSink {
public:
    virtual ~LogSink() = default;
    // Adds text to the log: timeFlag 1 appends " (HH:MM:SS)", lineBreakFlag 1 then "\r\n".
    virtual void AppendLog(std::string_view text, int timeFlag, int lineBreakFlag) = 0;
};

// The progress bar as the update procedure drives it.
class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual void SetPos(int position) = 0;
    virtual void SetLabel(std::string_view label) = 0;
    virtual void Show(bool visible) = 0;
};

struct FileStreamCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileStream = std::unique_ptr<std::FILE, FileStreamCloser>;

// Opens the chosen update file for reading as bytes. Null when it cannot be opened, or
// is no regular file: a FIFO would block the reader, a device might never end, and only
// the OS side can tell them from a file.
class UpdateFileOpener {
public:
    virtual ~UpdateFileOpener() = default;
    virtual FileStream Open(const std::string& path) = 0;
};

// How a claim on the module for an update ended.
enum class ClaimAnswer {
    Claimed,
    Busy,    // another update holds the module
    Failed,  // no claim could be made at all (a file in the claim's way, no claim directory)
};

// Opening and closing the device; a scan may itself run a resumed update.
class DeviceControl {
public:
    virtual ~DeviceControl() = default;
    virtual void ScanForDevice() = 0;
    virtual void CloseDevice() = 0;
    // Claims the connected module for this update, or keeps the claim an earlier attempt
    // left for its restart; logs its own refusal. A device nobody else can reach has
    // nothing to claim.
    virtual ClaimAnswer ClaimForUpdate() { return ClaimAnswer::Claimed; }
    // Lets the module go to the next update.
    virtual void ReleaseClaim() {}
};

}  // namespace verdanthos
