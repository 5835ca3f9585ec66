#include "sim/trace_file.h"

#include <cstdio>

#include "platform/platform.h"

namespace verdanthos::sim {

std::optional<std::vector<link::TraceEntry>> LoadTrace(const std::string& path,
                                                       std::string& error) {
    const platform::RegularFile opened = platform::OpenRegularFile(path);
    if (!opened.file) {
        error = "cannot read " + path + ": " +
                (opened.notRegular ? "not a regular file" : platform::OsErrorText(opened.error));
        return std::nullopt;
    }
    // One byte past the limit tells a file at the limit from a larger one.
    std::string text;
    std::vector<char> chunk(65536);
    while (text.size() <= link::kMaxTraceBytes) {
        const std::size_t want = std::min(chunk.size(), link::kMaxTraceBytes + 1 - text.size());
        const std::size_t got = std::fread(chunk.data(), 1, want, opened.file.get());
        text.append(chunk.data(), got);
        if (got < want) {
            if (std::ferror(opened.file.get()) != 0) {
                error = "cannot read " + path;
                return std::nullopt;
            }
            break;
        }
    }
    std::string why;
    auto trace = link::ParseTrace(text, why);
    if (!trace) {
        error = path + ": " + why;
    }
    return trace;
}

}  // namespace verdanthos::sim
