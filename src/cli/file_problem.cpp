/*
 * Examines an update file again after a refusal and words the first problem it meets as one line.
 * The checks run from the outside in: opening the file, its name, its text, then its records, and
 * each later one relies on the earlier ones having passed. TextProblem fills the image that
 * RecordProblem then diagnoses. An empty string means no problem at every stage.
 */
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

// The first record that breaks the rules, and how (the record check's own diagnosis);
// empty when every one holds.
std::string RecordProblem(const UpdateImage& image) {
    const RecordDiagnosis found = DiagnoseRecords(image);
    // Built before the fault is known; with RecordFault::None it is simply dropped.
    const std::string where =
        "record " + std::to_string(found.record) + " at offset " + Hex(found.offset) + ": ";
    switch (found.fault) {
        case RecordFault::None:
            return {};
        case RecordFault::StrayByte:
            return where + "a single byte where a length field should start";
        case RecordFault::ShortLength:
            // The size counts the two-byte length field itself, so the field's own value is size -
            // 2: a size of 3 is reported as a length of 1.
            return where + "its length field says " + std::to_string(found.size - 2) +
                   ", below the 2 bytes of its checksum";
        case RecordFault::PastEnd:
            return where + "it runs past the end of the file (" + std::to_string(found.size) +
                   " bytes, only " + std::to_string(found.left) + " left)";
        case RecordFault::BadChecksum:
            return where + "its checksum does not hold (the sum is " + Hex(found.sum) + ", not 0)";
    }
    return {};
}

// Decodes the text as the update does, and names the line and column where it stops.
std::string TextProblem(std::FILE* file, UpdateImage& image) {
    UpdateTextDecoder decoder;
    char chunk[16384];
    std::size_t got = 0;
    do {
        // A short read ends the loop, as does the decoder turning a chunk down. A file of exactly
        // 16384 bytes takes a second read, which returns 0 and feeds an empty chunk.
        got = std::fread(chunk, 1, sizeof chunk, file);
    } while (decoder.Feed({chunk, got}) && got == sizeof chunk);
    // Asked before the decoder's verdict: a read error also gives a short read, and the text so
    // far could otherwise pass for a whole file.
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
    // Only text that decoded to its end reaches the image; after any earlier return it is still
    // untouched.
    image.bytes = std::move(decoded.bytes);
    return image.bytes.empty() ? "it holds no byte values at all" : std::string();
}

}  // namespace

std::string DescribeFileProblem(const std::string& fileArgument) {
    // Shown as the log shows a file name: a name holding a line break or an escape
    // sequence must not print a line of its own.
    const std::string path = EscapeControls(fileArgument);
    // Taken from the raw argument, not the escaped path, since the name rule applies to the real
    // name.
    const std::string name = std::filesystem::path(fileArgument).filename().string();
    const platform::RegularFile opened = platform::OpenRegularFile(fileArgument);
    if (!opened.file) {
        if (opened.notRegular) {
            return path + ": not a regular file; name the .led file itself";
        }
        std::error_code ignored;
        // symlink_status does not follow a link, so a link whose target is missing counts as
        // existing and gets the system's error below instead of "no such file".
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
    // The records are worth diagnosing only once the text has decoded, because the image is empty
    // until then.
    if (problem.empty()) {
        problem = RecordProblem(image);
    }
    return problem.empty() ? std::string() : path + ": " + problem + "; get the file again";
}

}  // namespace verdanthos::cli
