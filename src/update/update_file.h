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

// How the first record that breaks the rules breaks them.
enum class RecordFault {
    None,
    StrayByte,    // a single byte where a length field should start
    ShortLength,  // the length field is below the 2 bytes of its checksum
    PastEnd,      // the record runs past the end of the image
    BadChecksum,  // its data and checksum do not sum to 0
};

// The record check's own diagnosis: which record, where, and its sum.
struct RecordDiagnosis {
    RecordFault fault = RecordFault::None;
    std::uint32_t record = 0;  // 1 for the first
    std::uint32_t offset = 0;
    std::uint32_t size = 0;  // length field plus 2 (ShortLength, PastEnd)
    std::uint32_t left = 0;  // bytes from offset to the image's end (PastEnd)
    std::uint16_t sum = 0;   // BadChecksum: the sum, mod 65536
};

struct LoadResult {
    LoadOutcome outcome = LoadOutcome::NoFile;
    UpdateImage image;
    // BadRecord from the record check (not the text): the record that failed.
    RecordDiagnosis diagnosis;
};

// The log message for an outcome; empty for Ok.
std::string_view LoadOutcomeMessage(LoadOutcome outcome);

// True when the name starts with the product word (ASCII case ignored).
bool FileNameFollowsRule(std::string_view fileName);

// Size in bytes of the record at offset: its big-endian length field plus 2.
std::uint32_t RecordLength(const UpdateImage& image, std::uint32_t offset);

// The first record that is not well formed, does not lie inside the image or does not sum
// to 0; RecordFault::None when every record holds.
RecordDiagnosis DiagnoseRecords(const UpdateImage& image);
// True when every record is well formed, lies inside the image and sums to 0.
inline bool CheckRecords(const UpdateImage& image) {
    return DiagnoseRecords(image).fault == RecordFault::None;
}

// Reads, decodes and checks a file the caller has opened for reading; null is a file that
// could not be opened (or may not be: only the caller can tell a FIFO or a device from a
// file). Reading ends at the first value that refuses the file, so however long the file
// runs, no more than the image's worth of text is read. Nothing here touches a device.
LoadResult LoadUpdateFile(std::FILE* file, std::string_view fileName);

}  // namespace verdanthos
