// Log and progress views that remember everything, for exact transcripts. The log is
// safe to append to from the transport's worker threads.
#pragma once

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "update/log_format.h"
#include "update/ports.h"

namespace verdanthos::test {

inline constexpr const char* kFixedTime = "12:34:56";

// The fixed time as a time source gives it.
inline std::tm FixedLocalTime() {
    std::tm time{};
    time.tm_hour = 12;
    time.tm_min = 34;
    time.tm_sec = 56;
    return time;
}

// The message of a line that carried both flags, or the line marked as unflagged.
inline std::string MessageOf(const std::string& line) {
    const std::string suffix = std::string(" (") + kFixedTime + ")\r\n";
    if (line.size() >= suffix.size() &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return line.substr(0, line.size() - suffix.size());
    }
    return "<unflagged>" + line;
}

class RecordingLog : public LogSink {
public:
    void AppendLog(std::string_view text, int timeFlag, int lineBreakFlag) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(FormatLogLine(text, timeFlag, lineBreakFlag, kFixedTime));
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& line : Lines()) {
            out.push_back(MessageOf(line));
        }
        return out;
    }
    std::size_t Count(const std::string& message) const {
        const auto all = Messages();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), message));
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class RecordingProgress : public ProgressView {
public:
    void SetPos(int position) override { events.push_back("pos " + std::to_string(position)); }
    void SetLabel(std::string_view label) override {
        events.push_back("label " + std::string(label));
    }
    void Show(bool visible) override { events.push_back(visible ? "show" : "hide"); }
    std::vector<std::string> events;
};

}  // namespace verdanthos::test
