// The update file: hexadecimal text that decodes to length-prefixed records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace verdanthos {

// The loader's buffer holds at most this many image bytes.
inline constexpr std::size_t kImageCapacity = 131072;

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

enum class DecodeStatus {
    Ok,
    TooLong,   // more values than the image can hold
    Trailing,  // decoding stopped at something other than white space
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Ok;
    std::vector<std::uint8_t> bytes;
};

// Decodes the text form (values of one or two hex digits, optional sign and 0x prefix).
// A leading UTF-8 byte-order mark is skipped.
DecodeResult DecodeUpdateText(std::string_view text);

// Size in bytes of the record at offset: its big-endian length field plus 2.
std::uint32_t RecordLength(const UpdateImage& image, std::uint32_t offset);

// True when every record is well formed, lies inside the image and sums to 0.
bool CheckRecords(const UpdateImage& image);

// Reads, decodes and checks the file; nothing here touches a device.
LoadResult LoadUpdateFile(const std::string& path, std::string_view fileName);

}  // namespace verdanthos
