// What the log pane shows, line by line, for the runs the window tests drive: the same
// transcript whichever toolkit draws the window. Every line carries both flags and the
// tests' fixed time.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace verdanthos::ui::transcript {

inline constexpr const char* kFixedTime = "12:34:56";

inline std::tm FixedTime() {
    std::tm time{};
    time.tm_hour = 12;
    time.tm_min = 34;
    time.tm_sec = 56;
    return time;
}

inline std::string Line(const std::string& message) {
    return message + " (" + kFixedTime + ")\r\n";
}

// The log pane's text as lines, each with its "\r\n"; a last line without one as it is.
inline std::vector<std::string> SplitLog(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end + 2 - start));
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// The first scan, with the module plugged in or not.
inline std::vector<std::string> StartUp(bool present) {
    if (!present) {
        return {Line("Device Disconnected.")};
    }
    return {Line("Device Connected."), Line("Found the Verdanthos-USB Device.")};
}

// Start-up, Open answering with path, and Update through the module's restart into its
// loader to the end of the download.
inline std::vector<std::string> WholeUpdate(const std::string& path) {
    return {
        Line("Device Connected."),
        Line("Found the Verdanthos-USB Device."),
        Line("Open Update File: " + path),
        Line("Found the Verdanthos-USB Device."),
        Line("Wait for the Update Device to restart..."),
        Line("Found the Verdanthos-USB Device."),
        Line("The Update Device is Open successfully!"),
        Line("Downloading..."),
        Line("The Target updates successfully!"),
    };
}

}  // namespace verdanthos::ui::transcript
