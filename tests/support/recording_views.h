// Log and progress views that remember everything, for exact transcripts.
#pragma once

#include <string>
#include <vector>

#include "update/log_format.h"
#include "update/ports.h"

namespace verdanthos::testing {

class RecordingLog : public LogSink {
public:
    void AppendLog(std::string_view text, int timeFlag, int lineBreakFlag) override {
        lines.push_back(FormatLogLine(text, timeFlag, lineBreakFlag, "12:34:56"));
    }
    // The messages alone, each of which must have carried both flags.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& line : lines) {
            const std::string suffix = " (12:34:56)\r\n";
            if (line.size() >= suffix.size() &&
                line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
                out.push_back(line.substr(0, line.size() - suffix.size()));
            } else {
                out.push_back("<unflagged>" + line);
            }
        }
        return out;
    }
    std::vector<std::string> lines;
};

class RecordingProgress : public ProgressView {
public:
    void SetPos(int position) override { events.push_back("pos " + std::to_string(position)); }
    void SetLabel(std::string_view label) override { events.push_back("label " + std::string(label)); }
    void Show(bool visible) override { events.push_back(visible ? "show" : "hide"); }
    std::vector<std::string> events;
};

}  // namespace verdanthos::testing
