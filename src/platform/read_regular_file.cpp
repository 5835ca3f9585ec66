/*
 * Reads a whole regular file into a string, in chunks of up to 64 KiB, and refuses one that is
 * larger than the caller's limit. A failure returns nullopt with the reason in error.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/platform.h"

namespace verdanthos::platform {

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit,
                                           std::string& error) {
    const RegularFile opened = OpenRegularFile(path);
    if (!opened.file) {
        error = "cannot read " + path + ": " +
                (opened.notRegular ? "not a regular file" : OsErrorText(opened.error));
        return std::nullopt;
    }
    // One byte past the limit tells a file at the limit from a larger one.
    std::string text;
    std::vector<char> chunk(65536);
    while (text.size() <= limit) {
        // With a limit of 100000 the first pass asks for 65536 bytes and the second for 34465, so
        // text stops at 100001.
        const std::size_t want = std::min(chunk.size(), limit + 1 - text.size());
        const std::size_t got = std::fread(chunk.data(), 1, want, opened.file.get());
        text.append(chunk.data(), got);
        // A short count means end of file or a failed read; ferror tells which.
        if (got < want) {
            if (std::ferror(opened.file.get()) != 0) {
                error = "cannot read " + path;
                return std::nullopt;
            }
            break;
        }
    }
    if (text.size() > limit) {
        error = path + " is larger than " + std::to_string(limit) + " bytes";
        return std::nullopt;
    }
    return text;
}

}  // namespace verdanthos::platform
