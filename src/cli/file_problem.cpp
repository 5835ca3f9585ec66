#include "cli/file_problem.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "update/log_format.h"
#include "update/log_text.h"
#include "update/update_file.h"
#include "update/update_text.h"

namespace verdanthos::cli {
namespace {

std::string Hex(std::uint32_t value) {
    return "0x" + FormatNumber(static_cast<std::int32_t>(value), 16);
}

// The first record that breaks the rules, and how; empty when every one holds.
std::string RecordProblem(const UpdateImage& image) {
    const std::uint32_t n = image.n();
    std::uint32_t offset = 0;
    for (std::uint32_t number = 1; offset < n; ++number) {
        const std::string where =
            "record " + std::to_string(number) + " at offset " + Hex(offset) + ": ";
        if (n - offset < 2) {
            return where + "a single byte where a length field should start";
        }
        const std::uint32_t size = RecordLength(image, offset);
        if (size < 4) {
            return where + "its length field says " + std::to_string(size - 2) +
                   ", below the 2 bytes of its checksum";
        }
        if (size > n - offset) {
            return where + "it runs past the end of the file (" + std::to_string(size) +
                   " bytes, only " + std::to_string(n - offset) + " left)";
        }
        std::uint32_t sum = 0;
        for (std::uint32_t k = offset + 2; k < offset + size - 2; ++k) {
            sum += image.bytes[k];
        }
        sum += image.bytes[offset + size - 2] + 256u * image.bytes[offset + size - 1];
        if ((sum & 0xFFFFu) != 0) {
            return where + "its checksum does not hold (the sum is " + Hex(sum & 0xFFFFu) +
                   ", not 0)";
        }
        offset += size;
    }
    return {};
}

// Decodes the text as the update does, and names the line and column where it stops.
std::string TextProblem(std::FILE* file, UpdateImage& image) {
    UpdateTextDecoder decoder;
    char chunk[16384];
    std::size_t got = 0;
    do {
        got = std::fread(chunk, 1, sizeof chunk, file);
    } while (decoder.Feed({chunk, got}) && got == sizeof chunk);
    if (std::ferror(file) != 0) {
        return "reading it failed part of the way";
    }
    DecodeResult decoded = decoder.Finish();
    const std::string where =
        "line " + std::to_string(decoded.line) + ", column " + std::to_string(decoded.column);
    switch (decoded.status) {
        case DecodeStatus::Trailing:
            return "bad text at " + where +
                   " (only hexadecimal byte values separated by spaces belong there)";
        case DecodeStatus::TooLong:
            return "more than the module's " + std::to_string(kImageCapacity) + " bytes (" + where +
                   ")";
        case DecodeStatus::Ok:
            break;
    }
    image.bytes = std::move(decoded.bytes);
    return image.bytes.empty() ? "it holds no byte values at all" : std::string();
}

}  // namespace

std::string DescribeFileProblem(const std::string& fileArgument) {
    // Shown as the log shows a file name: a name holding a line break or an escape
    // sequence must not print a line of its own.
    const std::string path = EscapeControls(fileArgument);
    const std::string name = std::filesystem::path(fileArgument).filename().string();
    const platform::RegularFile opened = platform::OpenRegularFile(fileArgument);
    if (!opened.file) {
        if (opened.notRegular) {
            return path + ": not a regular file; name the .led file itself";
        }
        std::error_code ignored;
        if (!std::filesystem::exists(std::filesystem::symlink_status(fileArgument, ignored))) {
            return path + ": no such file";
        }
        return path + ": cannot be read: " + platform::OsErrorText(opened.error);
    }
    if (!FileNameFollowsRule(name)) {
        return path + ": the name must begin with Verdanthos (such as Verdanthos_v2.led); " +
               "use the file as it was published";
    }
    UpdateImage image;
    std::string problem = TextProblem(opened.file.get(), image);
    if (problem.empty()) {
        problem = RecordProblem(image);
    }
    return problem.empty() ? std::string() : path + ": " + problem + "; get the file again";
}

}  // namespace verdanthos::cli
