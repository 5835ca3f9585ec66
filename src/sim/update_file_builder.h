// Builds valid update images and their text form, for tests, examples and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace verdanthos::sim {

// One record: the 2-byte big-endian length, the data and a checksum that makes the
// data plus the checksum sum to 0 (mod 65536).
std::vector<std::uint8_t> MakeRecord(const std::vector<std::uint8_t>& data);

// An image of records whose whole sizes (length field and checksum included) are the
// given sizes (each at least 4), with data bytes from a seeded pattern.
std::vector<std::uint8_t> MakeImage(const std::vector<std::uint32_t>& recordSizes,
                                    std::uint32_t seed = 1);

// An image of exactly totalBytes bytes (at least 4) in records of at most maxRecordSize.
std::vector<std::uint8_t> MakeImageOfSize(std::uint32_t totalBytes, std::uint32_t maxRecordSize,
                                          std::uint32_t seed = 1);

// The text form: two upper-case hex digits per byte, bytesPerLine to a line, CRLF.
std::string ToUpdateText(const std::vector<std::uint8_t>& image, unsigned bytesPerLine = 32);

}  // namespace verdanthos::sim
