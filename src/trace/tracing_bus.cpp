#include "trace/tracing_bus.h"

#include <cstdio>
#include <utility>

namespace verdanthos::link {

using Kind = TraceEntry::Kind;

class TracingBus::Device : public ForwardingDevice {
public:
    Device(std::shared_ptr<HidDevice> inner, TracingBus& bus, std::uint32_t number)
        : ForwardingDevice(std::move(inner)), bus_(bus), number_(number) {}
    ~Device() override {
        TraceEntry entry;
        entry.kind = Kind::Close;
        entry.device = number_;
        bus_.Trace(std::move(entry));
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    IoResult Write(const Report& report) override {
        // Traced before it leaves: its reply may come back before the write returns.
        std::uint32_t frame = 0;
        bus_.TraceWrite(number_, report, frame);
        IoResult result = inner().Write(report);
        if (result.status != IoStatus::Ok) {
            TraceEntry entry;
            entry.kind = Kind::WriteResult;
            entry.device = number_;
            entry.frame = frame;
            entry.status = result.status;
            entry.osError = result.osError;
            entry.detail = result.detail;
            bus_.Trace(std::move(entry));
        }
        return result;
    }
    IoResult Read(Report& report) override {
        IoResult result = inner().Read(report);
        TraceEntry entry;
        entry.device = number_;
        if (result.status == IoStatus::Ok) {
            entry.kind = Kind::In;
            entry.report = report;
            entry.count = result.count;
        } else {
            entry.kind = Kind::ReadEnd;
            entry.status = result.status;
            entry.osError = result.osError;
            entry.detail = result.detail;
        }
        // Traced before the transport publishes it, so it comes before whatever the tool
        // writes in answer.
        bus_.Trace(std::move(entry));
        return result;
    }

private:
    TracingBus& bus_;
    const std::uint32_t number_;
};

TracingBus::TracingBus(HidBus& inner, platform::FileHandle file)
    : ForwardingBus(inner), start_(Clock::now()) {
    {
        MutexLock lock(mutex_);
        file_ = std::move(file);
    }
    TraceEntry start;
    start.kind = Kind::Start;
    start.interfaces = inner.Enumerate();
    Trace(std::move(start));
    // The first subscriber: an event is traced before anybody acts on it.
    events_ = inner.Subscribe([this](const DeviceEvent& event) {
        TraceEntry entry;
        entry.kind = event.kind == DeviceEvent::Kind::Arrival ? Kind::Arrival : Kind::Removal;
        entry.path = event.path;
        entry.identity = event.identity;
        Trace(std::move(entry));
    });
}

TracingBus::~TracingBus() {
    events_.Reset();
}

std::vector<HidInterfaceInfo> TracingBus::Enumerate() {
    TraceEntry entry;
    entry.kind = Kind::Enumerate;
    entry.interfaces = inner().Enumerate();
    auto interfaces = entry.interfaces;
    Trace(std::move(entry));
    return interfaces;
}

OpenResult TracingBus::Open(const std::string& path) {
    OpenResult result = inner().Open(path);
    TraceEntry entry;
    entry.kind = Kind::Open;
    entry.path = path;
    if (!result.device) {
        entry.osError = result.osError;
        entry.detail = result.detail;
        entry.hint = result.hint;
        TraceOpen(std::move(entry), false);
        return result;
    }
    const std::uint32_t number = TraceOpen(std::move(entry), true);
    result.device = std::make_shared<Device>(std::move(result.device), *this, number);
    return result;
}

std::optional<std::string> TracingBus::WriteError() const {
    MutexLock lock(mutex_);
    return writeError_;
}

void TracingBus::TraceWrite(std::uint32_t device, const Report& report, std::uint32_t& frame) {
    TraceEntry entry;
    entry.kind = Kind::Out;
    entry.device = device;
    entry.report = report;
    MutexLock lock(mutex_);
    frame = ++frames_;
    entry.frame = frame;
    WriteLocked(entry);
}

std::uint32_t TracingBus::TraceOpen(TraceEntry entry, bool opened) {
    MutexLock lock(mutex_);
    if (opened) {
        entry.device = ++devices_;
    }
    WriteLocked(entry);
    return entry.device;
}

void TracingBus::Trace(TraceEntry entry) {
    MutexLock lock(mutex_);
    WriteLocked(entry);
}

void TracingBus::WriteLocked(TraceEntry& entry) {
    entry.timeUs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count());
    if (!file_ || writeError_) {
        return;
    }
    const std::string line = FormatTraceLine(entry) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() ||
        std::fflush(file_.get()) != 0) {
        writeError_ = platform::LastLibraryErrorText();
    }
}

}  // namespace verdanthos::link
