#include "trace/replay_bus.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/platform.h"

namespace verdanthos::sim {
namespace {

using link::IoResult;
using link::IoStatus;
using link::TraceEntry;
using Kind = TraceEntry::Kind;

// How long a removal may wait for the tool to read the reports that came before it.
constexpr auto kRemovalHold = std::chrono::milliseconds(250);

// Steps the module takes on its own, at their time; the rest are the tool's doing.
bool IsModuleStep(const TraceEntry& entry) {
    switch (entry.kind) {
        case Kind::In:
        case Kind::Arrival:
        case Kind::Removal:
            return true;
        case Kind::ReadEnd:
            return entry.status != IoStatus::Cancelled;  // a cancel is the tool closing
        default:
            return false;
    }
}

std::string Spaced(const Report& report) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < report.size(); ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", report[i]);
        text += byte;
    }
    return text;
}

std::string Hex2(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

}  // namespace

class ReplayBus::Device : public link::HidDevice {
public:
    Device(ReplayBus& bus, std::uint32_t number) : bus_(bus), number_(number) {}
    IoResult Write(const Report& report) override { return bus_.Write(number_, report); }
    bool WriteCompletesAtOnce() const override { return true; }
    IoResult Read(Report& report) override { return bus_.Read(number_, report); }
    void CancelRead() override { bus_.CancelRead(number_); }

private:
    ReplayBus& bus_;
    const std::uint32_t number_;
};

ReplayBus::ReplayBus(std::vector<TraceEntry> trace)
    : trace_(std::move(trace)), pulled_(trace_.size(), false) {
    for (std::size_t i = 0; i < trace_.size(); ++i) {
        if (trace_[i].kind == Kind::Open) {
            opens_.push_back(i);
        } else if (trace_[i].kind == Kind::Out) {
            frames_.push_back(i);
            framesInTrace_ = trace_[i].frame;
        } else if (trace_[i].kind == Kind::In) {
            reports_.push_back(i);
        }
    }
    IndexArrivals();
    {
        MutexLock lock(mutex_);
        anchor_ = Clock::now();
        if (!trace_.empty() && trace_.front().kind == Kind::Start) {
            present_ = trace_.front().interfaces;
            cursor_ = 1;
        }
    }
    thread_ = std::thread([this] { EventThread(); });
}

ReplayBus::~ReplayBus() {
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    changed_.SignalAll();
    thread_.join();
}

std::vector<link::HidInterfaceInfo> ReplayBus::Enumerate() {
    MutexLock lock(mutex_);
    return present_;
}

link::OpenResult ReplayBus::Open(const std::string& path) {
    MutexLock lock(mutex_);
    if (divergence_ || nextOpen_ == opens_.size()) {
        const int error = platform::NoSuchDeviceError();
        return {nullptr, error, platform::OsErrorText(error), {}, link::OpenFailure::NotFound};
    }
    const TraceEntry& recorded = trace_[opens_[nextOpen_++]];
    if (recorded.device == 0) {
        // Recorded as the OS's code: read as this system reads it.
        return {nullptr, recorded.osError, recorded.detail, recorded.hint,
                link::ClassifyOpenError(recorded.osError)};
    }
    // Replies already played for this device wait in its channel.
    channels_[recorded.device].path = path;
    return {std::make_shared<Device>(*this, recorded.device), 0, {}, {}};
}

link::Subscription ReplayBus::Subscribe(EventHandler handler) {
    return subscribers_.Add(std::move(handler));
}

std::optional<std::string> ReplayBus::Divergence() const {
    MutexLock lock(mutex_);
    return divergence_;
}

std::optional<std::string> ReplayBus::Unfinished() const {
    MutexLock lock(mutex_);
    if (divergence_ || framesWritten_ == framesInTrace_) {
        return std::nullopt;
    }
    return "the replay ended after frame " + std::to_string(framesWritten_) +
           ", but the recording goes on to frame " + std::to_string(framesInTrace_);
}

IoResult ReplayBus::Write(std::uint32_t device, const Report& report) {
    MutexLock lock(mutex_);
    if (divergence_) {
        return {IoStatus::Gone, 0, 0, "the replay has ended"};
    }
    const auto now = Clock::now();
    AdvanceLocked(now, true);  // whatever came before this frame has come
    const std::uint32_t frame = framesWritten_ + 1;
    if (cursor_ == trace_.size()) {
        DivergeLocked("the replay left its recording at frame " + std::to_string(frame) +
                      ": the recording ends after frame " + std::to_string(framesWritten_) +
                      "\n  sent:     " + Spaced(report));
        return {IoStatus::Gone, 0, 0, "the replay has ended"};
    }
    const TraceEntry& expected = trace_[cursor_];
    const auto differs = std::mismatch(report.begin(), report.end(), expected.report.begin());
    if (differs.first != report.end()) {
        const auto at = static_cast<std::size_t>(differs.first - report.begin());
        DivergeLocked("the replay left its recording at frame " + std::to_string(frame) +
                      ": byte " + std::to_string(at) + " is " + Hex2(*differs.first) +
                      ", the recording has " + Hex2(*differs.second) + "\n  sent:     " +
                      Spaced(report) + "\n  recorded: " + Spaced(expected.report));
        return {IoStatus::Gone, 0, 0, "the replay has ended"};
    }
    (void)device;  // the frame is what must match; the device follows the opens
    framesWritten_ = frame;
    anchor_ = now;
    anchorUs_ = expected.timeUs;
    ++cursor_;
    IoResult result = IoResult::Of(IoStatus::Ok, kReportSize);
    // How the write ended, if not well, is recorded before the next frame.
    for (std::size_t i = cursor_; i < trace_.size() && trace_[i].kind != Kind::Out; ++i) {
        if (trace_[i].kind == Kind::WriteResult && trace_[i].frame == frame) {
            result = {trace_[i].status, 0, trace_[i].osError, trace_[i].detail};
            break;
        }
    }
    changed_.SignalAll();
    return result;
}

IoResult ReplayBus::Read(std::uint32_t device, Report& report) {
    MutexLock lock(mutex_);
    while (true) {
        Channel& channel = channels_[device];
        if (channel.cancelled) {
            return IoResult::Of(IoStatus::Cancelled);
        }
        if (!channel.inbox.empty()) {
            Arrived arrived = std::move(channel.inbox.front());
            channel.inbox.pop_front();
            changed_.SignalAll();  // a removal may wait for this report to be read
            if (arrived.status == IoStatus::Ok) {
                report = arrived.report;
                return IoResult::Of(IoStatus::Ok, arrived.count);
            }
            return {arrived.status, 0, arrived.osError, std::move(arrived.detail)};
        }
        if (channel.gone) {
            return {IoStatus::Gone, 0, 0, "the device has left the bus"};
        }
        changed_.Wait();
    }
}

void ReplayBus::CancelRead(std::uint32_t device) {
    {
        MutexLock lock(mutex_);
        channels_[device].cancelled = true;
    }
    changed_.SignalAll();
}

std::optional<ReplayBus::Clock::time_point> ReplayBus::AdvanceLocked(Clock::time_point now,
                                                                     bool flush) {
    while (!divergence_ && cursor_ < trace_.size()) {
        const TraceEntry& entry = trace_[cursor_];
        if (entry.kind == Kind::Out) {
            return std::nullopt;  // the tool's turn
        }
        if (pulled_[cursor_]) {
            ++cursor_;  // played with the removal before it
            continue;
        }
        if (IsModuleStep(entry)) {
            const auto due = anchor_ + std::chrono::microseconds(entry.timeUs -
                                                                 std::min(entry.timeUs, anchorUs_));
            if (!flush && due > now) {
                return due;
            }
            if (!flush && entry.kind == Kind::Removal) {
                const auto hold = due + kRemovalHold;
                if (PullReportsBeforeRemovalLocked(cursor_) && now < hold) {
                    return hold;  // or sooner, when the reader takes them
                }
            }
        }
        ApplyLocked(cursor_);
        ++cursor_;
    }
    return std::nullopt;
}

bool ReplayBus::PullReportsBeforeRemovalLocked(std::size_t removal) {
    const std::string& path = trace_[removal].path;
    const auto onPath = [&](std::uint32_t device) {
        mutex_.AssertHeld();  // called right here, under the caller's hold
        const auto it = channels_.find(device);
        return it != channels_.end() && it->second.path == path && !it->second.cancelled;
    };
    // The reports up to the tool's next frame, found through the indexes: a trace of many
    // removals must not be walked once for each.
    const auto nextFrame = std::upper_bound(frames_.begin(), frames_.end(), removal);
    const std::size_t end = nextFrame == frames_.end() ? trace_.size() : *nextFrame;
    for (auto in = std::upper_bound(reports_.begin(), reports_.end(), removal);
         in != reports_.end() && *in < end; ++in) {
        if (!pulled_[*in] && onPath(trace_[*in].device)) {
            ApplyLocked(*in);
            pulled_[*in] = true;
        }
    }
    bool unread = false;
    for (const auto& [number, channel] : channels_) {
        unread = unread || (channel.path == path && !channel.cancelled && !channel.inbox.empty());
    }
    return unread;
}

void ReplayBus::ApplyLocked(std::size_t index) {
    const TraceEntry& entry = trace_[index];
    switch (entry.kind) {
        case Kind::Enumerate:
            // What the tool saw when it looked: covers any event the recording missed.
            present_ = entry.interfaces;
            break;
        case Kind::In:
            channels_[entry.device].inbox.push_back(
                {IoStatus::Ok, entry.report, entry.count, 0, {}});
            changed_.SignalAll();
            break;
        case Kind::ReadEnd:
            if (entry.status != IoStatus::Cancelled) {
                channels_[entry.device].inbox.push_back(
                    {entry.status, {}, 0, entry.osError, entry.detail});
                changed_.SignalAll();
            }
            break;
        case Kind::Arrival:
            if (std::none_of(present_.begin(), present_.end(),
                             [&](const auto& info) { return info.path == entry.path; })) {
                present_.push_back(arrivalInterfaces_.at(index));
            }
            events_.push_back({link::DeviceEvent::Kind::Arrival, entry.path, entry.identity});
            changed_.SignalAll();
            break;
        case Kind::Removal:
            std::erase_if(present_, [&](const auto& info) { return info.path == entry.path; });
            for (auto& [number, channel] : channels_) {
                if (channel.path == entry.path) {
                    channel.gone = true;
                }
            }
            events_.push_back({link::DeviceEvent::Kind::Removal, entry.path, entry.identity});
            changed_.SignalAll();
            break;
        default:
            break;
    }
}

void ReplayBus::DivergeLocked(std::string why) {
    divergence_ = std::move(why);
    // The module leaves the bus, so the run ends now instead of waiting out its limits.
    for (const auto& info : present_) {
        events_.push_back({link::DeviceEvent::Kind::Removal, info.path, info.identity});
    }
    present_.clear();
    for (auto& [number, channel] : channels_) {
        channel.gone = true;
    }
    changed_.SignalAll();
}

void ReplayBus::IndexArrivals() {
    const auto listed = [](const TraceEntry& entry) {
        return entry.kind == Kind::Enumerate || entry.kind == Kind::Start;
    };
    // Earlier listings by identity, walking forwards; within one listing the first wins.
    std::map<std::string, const link::HidInterfaceInfo*> earlier;
    for (std::size_t i = 0; i < trace_.size(); ++i) {
        const TraceEntry& entry = trace_[i];
        if (listed(entry)) {
            for (auto info = entry.interfaces.rbegin(); info != entry.interfaces.rend(); ++info) {
                earlier[info->identity] = &*info;
            }
        } else if (entry.kind == Kind::Arrival) {
            const auto known = earlier.find(entry.identity);
            link::HidInterfaceInfo info;
            if (known != earlier.end()) {
                info = *known->second;  // its identifiers and serial, at the new node
            }
            info.path = entry.path;
            info.identity = entry.identity;
            arrivalInterfaces_[i] = std::move(info);
        }
    }
    // Later listings by path, walking backwards: the nearest one is seen last.
    std::map<std::string, const link::HidInterfaceInfo*> later;
    for (std::size_t i = trace_.size(); i-- > 0;) {
        const TraceEntry& entry = trace_[i];
        if (listed(entry)) {
            for (auto info = entry.interfaces.rbegin(); info != entry.interfaces.rend(); ++info) {
                later[info->path] = &*info;
            }
        } else if (entry.kind == Kind::Arrival) {
            if (const auto found = later.find(entry.path); found != later.end()) {
                arrivalInterfaces_[i] = *found->second;
            }
        }
    }
}

void ReplayBus::EventThread() {
    // The recorded delays are in microseconds.
    platform::UseFineTimers();
    MutexLock lock(mutex_);
    while (!stopping_) {
        if (!events_.empty()) {
            const link::DeviceEvent event = std::move(events_.front());
            events_.pop_front();
            lock.Unlock();
            subscribers_.Deliver(event);
            lock.Lock();
            continue;
        }
        const auto due = AdvanceLocked(Clock::now(), false);
        if (!events_.empty()) {
            continue;
        }
        if (due) {
            changed_.WaitUntil(*due);
        } else {
            changed_.Wait();
        }
    }
}

}  // namespace verdanthos::sim
