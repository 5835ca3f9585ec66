#include "trace/trace_file.h"

#include "platform/platform.h"

namespace verdanthos::sim {

std::optional<std::vector<link::TraceEntry>> LoadTrace(const std::string& path,
                                                       std::string& error) {
    const std::optional<std::string> text =
        platform::ReadRegularFile(path, link::kMaxTraceBytes, error);
    if (!text) {
        return std::nullopt;
    }
    std::string why;
    auto trace = link::ParseTrace(*text, why);
    if (!trace) {
        error = path + ": " + why;
    }
    return trace;
}

}  // namespace verdanthos::sim
