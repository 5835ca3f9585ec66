/*
 * Wraps each device it opens so that the answers to version queries can be read off the passing
 * traffic. A write that carries the query sets a flag on the device, and the next successful read
 * takes its report as the answer and clears the flag. The text goes to the watch, which keeps it
 * by path under its mutex and then tells the listener.
 */
#include "cli/version_watch.h"

#include <algorithm>
#include <atomic>

namespace verdanthos::cli {

std::string VersionText(const Report& answer, std::uint32_t count) {
    // Caps the count at the report's size, so a larger count cannot lead past the array.
    const std::size_t end = std::min<std::size_t>(count, answer.size());
    std::size_t at = kEchoOffset;
    // The answer echoes the command's first bytes before its text.
    const auto query = VersionQueryPayload();
    if (end >= at + 2 && answer[at] == query[0] && answer[at + 1] == query[1]) {
        at += 2;
    }
    std::string text;
    for (; at < end && answer[at] >= 0x20 && answer[at] < 0x7F; ++at) {
        text.push_back(static_cast<char>(answer[at]));
    }
    return text;
}

class VersionWatch::Device : public link::ForwardingDevice {
public:
    Device(std::shared_ptr<link::HidDevice> inner, VersionWatch& watch, std::string path)
        : ForwardingDevice(std::move(inner)), watch_(watch), path_(std::move(path)) {}

    link::IoResult Write(const Report& report) override {
        // Marked before it leaves: the answer may come back before the write returns.
        const auto query = VersionQueryPayload();
        asked_ = report[1] == kFrameCommand &&
                 std::equal(query.begin(), query.end(), report.begin() + 2);
        return inner().Write(report);
    }
    link::IoResult Read(Report& report) override {
        link::IoResult result = inner().Read(report);
        // A failed read leaves the flag set, so the next good one still counts as the answer; the
        // exchange lets one query be answered once.
        if (result.status == link::IoStatus::Ok && asked_.exchange(false)) {
            watch_.Answered(path_, VersionText(report, result.count));
        }
        return result;
    }

private:
    VersionWatch& watch_;
    const std::string path_;
    std::atomic<bool> asked_{false};  // the last frame written was the version query
};

link::OpenResult VersionWatch::Open(const std::string& path) {
    return OpenWrapped<Device>(path, *this, path);
}

void VersionWatch::Listen(Listener listener) {
    MutexLock lock(mutex_);
    listener_ = listener ? std::make_shared<const Listener>(std::move(listener)) : nullptr;
}

std::optional<std::string> VersionWatch::VersionAt(const std::string& path) const {
    MutexLock lock(mutex_);
    const auto found = versions_.find(path);
    return found == versions_.end() ? std::nullopt : std::optional(found->second.last);
}

std::optional<std::string> VersionWatch::FirstVersionAt(const std::string& path) const {
    MutexLock lock(mutex_);
    const auto found = versions_.find(path);
    return found == versions_.end() ? std::nullopt : std::optional(found->second.first);
}

void VersionWatch::Answered(const std::string& path, const std::string& version) {
    std::shared_ptr<const Listener> listener;
    {
        MutexLock lock(mutex_);
        // Does nothing when the path is known, so the first text stays while the last is
        // overwritten.
        const auto [at, added] = versions_.try_emplace(path, Answers{version, version});
        at->second.last = version;
        listener = listener_;
    }
    // Called after the lock is let go, so the listener may itself ask for VersionAt, which takes
    // the same mutex.
    if (listener) {
        (*listener)(path, version);
    }
}

}  // namespace verdanthos::cli
