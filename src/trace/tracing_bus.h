// A HID bus in front of another that passes everything through and writes what crossed it
// to a trace file (bus_trace.h): every report both ways, opens, closes, listings, arrivals
// and removals. Each line is flushed as it is written, so a run that crashes still leaves
// its trace up to that point.
//
// Reports are traced from the transport's worker threads, events from the bus's thread,
// the rest from the session's: one lock orders the lines, and each line's time is taken
// under it, so the times never go back.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "bus/forwarding_bus.h"
#include "bus/hid_bus.h"
#include "platform/platform.h"
#include "trace/bus_trace.h"

namespace verdanthos::link {

class TracingBus : public ForwardingBus {
public:
    // Writes the start line at once; the file is the trace's own from now on. The inner bus
    // must outlive this one.
    TracingBus(HidBus& inner, platform::FileHandle file);
    ~TracingBus() override;
    TracingBus(const TracingBus&) = delete;
    TracingBus& operator=(const TracingBus&) = delete;

    std::vector<HidInterfaceInfo> Enumerate() override;
    OpenResult Open(const std::string& path) override;
    // A listing's trial open goes through Open and is traced like any other: a replay of
    // the listing meets the same refusals.
    OpenCheck CheckOpen(const std::string& path) override { return HidBus::CheckOpen(path); }

    // Why a line could not be written (the trace ends before it), or nullopt.
    std::optional<std::string> WriteError() const;

    class Device;

private:
    using Clock = std::chrono::steady_clock;

    friend class Device;
    void Trace(TraceEntry entry);
    // Frames and devices are numbered under the lock that orders the lines, so the numbers
    // grow line by line.
    void TraceWrite(std::uint32_t device, const Report& report, std::uint32_t& frame);
    std::uint32_t TraceOpen(TraceEntry entry, bool opened);  // gives the device's number
    // Stamps the entry's time and writes its line.
    void WriteLocked(TraceEntry& entry) REQUIRES(mutex_);

    const Clock::time_point start_;
    mutable Mutex mutex_;
    platform::FileHandle file_ GUARDED_BY(mutex_);
    std::optional<std::string> writeError_ GUARDED_BY(mutex_);
    std::uint32_t devices_ GUARDED_BY(mutex_) = 0;
    std::uint32_t frames_ GUARDED_BY(mutex_) = 0;
    // Declared last: ends first, so no event is traced into a bus being taken down.
    Subscription events_;
};

}  // namespace verdanthos::link
