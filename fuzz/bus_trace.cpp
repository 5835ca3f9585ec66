// Trace text of any shape (what --replay reads): never a crash, a hang or undefined
// behaviour; what is accepted keeps its promises and reads back the same when written out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "trace/bus_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace verdanthos::link;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto trace = ParseTrace(text, error);
    if (!trace) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(!trace->empty() && trace->front().kind == TraceEntry::Kind::Start);
    std::uint32_t frames = 0;
    std::uint64_t time = 0;
    std::string written;
    for (const TraceEntry& entry : *trace) {
        FUZZ_CHECK(entry.timeUs >= time && entry.timeUs <= kMaxTraceTimeUs);
        time = entry.timeUs;
        if (entry.kind == TraceEntry::Kind::Out) {
            FUZZ_CHECK(entry.frame == ++frames);
        }
        FUZZ_CHECK(entry.interfaces.size() <= kMaxTraceInterfaces);
        FUZZ_CHECK(entry.path.size() <= kMaxTraceText && entry.detail.size() <= kMaxTraceText);
        for (const HidInterfaceInfo& info : entry.interfaces) {
            FUZZ_CHECK(info.serial.size() <= kMaxTraceText);
        }
        written += FormatTraceLine(entry) + "\n";
    }
    // Written out and read again: the same lines (texts were valid UTF-8 JSON already).
    std::string again;
    const auto reread = ParseTrace(written, again);
    FUZZ_CHECK(reread.has_value() && reread->size() == trace->size());
    std::string rewritten;
    for (const TraceEntry& entry : *reread) {
        rewritten += FormatTraceLine(entry) + "\n";
    }
    FUZZ_CHECK(rewritten == written);
    return 0;
}
