#include "cli/check_file.h"

#include <filesystem>

#include "cli/exit_codes.h"
#include "cli/utf8_path.h"
#include "platform/platform.h"
#include "update/update_file.h"

namespace verdanthos::cli {

int CheckUpdateFile(const std::string& path, std::ostream& out) {
    const auto name = Utf8Of(PathOf(path).filename());
    const platform::RegularFile opened = platform::OpenRegularFile(path);
    const LoadResult loaded = LoadUpdateFile(opened.file.get(), name);
    if (loaded.outcome != LoadOutcome::Ok) {
        out << LoadOutcomeMessage(loaded.outcome) << "\n";
        return kExitFileRefused;
    }
    std::uint32_t records = 0;
    for (std::uint32_t offset = 0; offset < loaded.image.n();
         offset += RecordLength(loaded.image, offset)) {
        ++records;
    }
    out << path << ": " << loaded.image.n() << " bytes in " << records
        << " records, every checksum holds\n";
    return kExitOk;
}

}  // namespace verdanthos::cli
