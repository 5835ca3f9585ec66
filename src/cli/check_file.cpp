/*
 * Loads an update file and reports the verdict, either as a bare yes or no or as a line of text or
 * JSON with an exit code. Both entry points go through Load, so they cannot disagree about the
 * same file.
 */
#include "cli/check_file.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/exit_codes.h"
#include "cli/file_problem.h"
#include "cli/utf8_path.h"
#include "platform/platform.h"
#include "update/log_text.h"
#include "update/update_file.h"

namespace verdanthos::cli {
namespace {

// The loader gets the open file and, separately, the last part of the path, since the name is
// judged as well.
LoadResult Load(const std::string& path) {
    const platform::RegularFile opened = platform::OpenRegularFile(path);
    return LoadUpdateFile(opened.file.get(), Utf8Of(PathOf(path).filename()));
}

}  // namespace

bool UpdateFileDecodes(const std::string& path) {
    return Load(path).outcome == LoadOutcome::Ok;
}

int CheckUpdateFile(const std::string& path, bool json, std::ostream& out) {
    const LoadResult loaded = Load(path);
    std::uint32_t records = 0;
    if (loaded.outcome == LoadOutcome::Ok) {
        // Steps from record to record by length: lengths 10, 20 and 30 give offsets 0, 10 and 30,
        // and the walk stops at 60 with three records. A length of zero would never end it, so
        // only an image that loaded Ok is walked.
        for (std::uint32_t offset = 0; offset < loaded.image.n();
             offset += RecordLength(loaded.image, offset)) {
            ++records;
        }
    }
    const int code = loaded.outcome == LoadOutcome::Ok ? kExitOk : kExitFileRefused;
    if (json) {
        nlohmann::json line{{"file", path}, {"ok", code == kExitOk}};
        if (code == kExitOk) {
            line["bytes"] = loaded.image.n();
            line["records"] = records;
        } else {
            line["message"] = LoadOutcomeMessage(loaded.outcome);
            line["reason"] = DescribeFileProblem(path);
        }
        // A path may hold bytes that are not UTF-8; dump would throw on them by default, while
        // replace substitutes U+FFFD.
        out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"
            << std::flush;
    } else if (code != kExitOk) {
        out << std::string(LoadOutcomeMessage(loaded.outcome)) + "\n" << std::flush;
    } else {
        out << EscapeControls(path) + ": " + std::to_string(loaded.image.n()) + " bytes in " +
                   std::to_string(records) + " records, every checksum holds\n"
            << std::flush;
    }
    return code;
}

}  // namespace verdanthos::cli
