// A trace of what crossed a HID bus: one JSON object per line, in the order it happened,
// each stamped with its time from the start of the trace. The tool writes one while it
// runs (--record) and the replay module answers from one (--replay).
//
// Lines, by "event":
//   start       the first line: "format", and the "interfaces" present when it began
//   enumerate   the tool listed the bus: "interfaces"
//   open        the tool opened "path": "device" (its number in this trace, from 1) or,
//               when refused, "os_error", "detail", "hint"
//   out         the tool wrote "report" (65 bytes, hex) to "device"; "frame" counts the
//               writes from 1
//   write_result  the write of "frame" did not go through: "status", "os_error", "detail"
//   in          "device" gave the tool "report" ("count" bytes when not 65)
//   read_end    a read from "device" ended without a report: "status", "os_error", "detail"
//   close       the tool closed "device"
//   arrival, removal  the bus said an interface came or went: "path", "identity"
// Every line has "t", microseconds since the start. An interface is "path", "identity", "vid",
// "pid" and, when it has one, "serial" (traces from before serials were kept have none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/hid_bus.h"
#include "update/report_frame.h"

namespace verdanthos::link {

inline constexpr int kTraceFormat = 1;
// Bounds on what a trace may hold: a full update with every retry is a few megabytes.
inline constexpr std::size_t kMaxTraceBytes = 64u << 20;
inline constexpr std::size_t kMaxTraceLineBytes = 65536;
inline constexpr std::size_t kMaxTraceInterfaces = 256;
inline constexpr std::size_t kMaxTraceText = 4096;  // a path, identity, serial or error text
inline constexpr std::uint64_t kMaxTraceTimeUs = 1'000'000'000'000;  // about 11 days

struct TraceEntry {
    enum class Kind {
        Start,
        Enumerate,
        Open,
        Out,
        WriteResult,
        In,
        ReadEnd,
        Close,
        Arrival,
        Removal
    };

    Kind kind = Kind::Start;
    std::uint64_t timeUs = 0;
    std::uint32_t device = 0;           // open (0: refused), out, write_result, in, read_end, close
    std::uint32_t frame = 0;            // out, write_result
    Report report{};                    // out, in
    std::uint32_t count = kReportSize;  // in
    std::vector<HidInterfaceInfo> interfaces;  // start, enumerate
    std::string path;                          // open, arrival, removal
    std::string identity;                      // arrival, removal
    IoStatus status = IoStatus::Ok;            // write_result, read_end
    int osError = 0;                           // open, write_result, read_end
    std::string detail;                        // open, write_result, read_end
    std::string hint;                          // open
};

// The entry as one line of JSON, without the line end.
std::string FormatTraceLine(const TraceEntry& entry);

// One line; on failure gives nullopt and says why in error.
std::optional<TraceEntry> ParseTraceLine(std::string_view line, std::string& error);

// A whole trace: every line parsed, the first a start line, frames counted from 1 without
// a gap, times never going back, every device opened before it is used. On failure gives
// nullopt and says why in error, naming the line (from 1).
std::optional<std::vector<TraceEntry>> ParseTrace(std::string_view text, std::string& error);

// 65 bytes as 130 upper-case hex digits, and back (either case; nullopt for anything else).
std::string ReportHex(const Report& report);
std::optional<Report> ParseReportHex(std::string_view text);

}  // namespace verdanthos::link
