// The update file: hexadecimal text that decodes to length-prefixed records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_text.h"

namespace verdanthos {

// The bytes decoded from one update file; lives for one update attempt.
struct UpdateImage {
    std::vector<std::uint8_t> bytes;

    std::uint32_t n() const { return static_cast<std::uint32_t>(bytes.size()); }
};

enum class LoadOutcome { Ok, NoFile, WrongFile, BadRecord };

struct LoadResult {
    LoadOutcome outcome = LoadOutcome::NoFile;
    UpdateImage image;
};

// The log message for an outcome; empty for Ok.
std::string_view LoadOutcomeMessage(LoadOutcome outcome);

// True when the name starts with the product word (ASCII case ignored).
bool FileNameFollowsRule(std::string_view fileName);

// Size in bytes of the record at offset: its big-endian length field plus 2.
std::uint32_t RecordLength(const UpdateImage& image, std::uint32_t offset);

// True when every record is well formed, lies inside the image and sums to 0.
bool CheckRecords(const UpdateImage& image);

// Reads, decodes and checks a file the caller has opened for reading; null is a file that
// could not be opened (or may not be: only the caller can tell a FIFO or a device from a
// file). Reading ends at the first value that refuses the file, so however long the file
// runs, no more than the image's worth of text is read. Nothing here touches a device.
LoadResult LoadUpdateFile(std::FILE* file, std::string_view fileName);

}  // namespace verdanthos
