// What the update core needs from the rest of the system, as narrow interfaces.
#pragma once

#include <string_view>

#include "update/report_frame.h"

namespace verdanthos {

// Starts writing one output report; logs its own refusals. The update core does not
// consult the result (a refused frame shows up as a missing reply).
class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    virtual bool WriteReport(const Report& report) = 0;
};

// One log message with the optional time suffix and line break (1 switches each on).
class LogSink {
public:
    virtual ~LogSink() = default;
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

// Opening and closing the device; a scan may itself run a resumed update.
class DeviceControl {
public:
    virtual ~DeviceControl() = default;
    virtual void ScanForDevice() = 0;
    virtual void CloseDevice() = 0;
};

}  // namespace verdanthos
