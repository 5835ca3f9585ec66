// The record check on raw image bytes against a plain model of the rule in 64-bit
// arithmetic, where no offset or sum can wrap.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "update/update_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Records of big-endian L, L - 2 data bytes and a little-endian checksum that brings the
// 16-bit sum of the data to 0, laid end to end to the last byte.
bool Model(const Bytes& image) {
    const std::uint64_t n = image.size();
    std::uint64_t offset = 0;
    while (offset < n) {
        if (offset + 2 > n) {
            return false;
        }
        const std::uint64_t length = image[offset] * 256ULL + image[offset + 1];
        if (length < 2 || offset + length + 2 > n) {
            return false;
        }
        std::uint64_t sum = 0;
        for (std::uint64_t k = offset + 2; k < offset + length; ++k) {
            sum += image[k];
        }
        sum += image[offset + length] + 256ULL * image[offset + length + 1];
        if (sum % 65536 != 0) {
            return false;
        }
        offset += length + 2;
    }
    return true;
}

// Sets every checksum so that it holds and cuts the image after the last whole record:
// random bytes almost never make valid records otherwise.
void Repair(Bytes& image) {
    std::uint64_t offset = 0;
    while (offset < image.size()) {
        const std::uint64_t length =
            offset + 2 <= image.size() ? image[offset] * 256ULL + image[offset + 1] : 0;
        if (length < 2 || offset + length + 2 > image.size()) {
            image.resize(offset);
            return;
        }
        std::uint64_t sum = 0;
        for (std::uint64_t k = offset + 2; k < offset + length; ++k) {
            sum += image[k];
        }
        const auto check = static_cast<std::uint16_t>(65536 - sum % 65536);
        image[offset + length] = static_cast<std::uint8_t>(check & 0xFF);
        image[offset + length + 1] = static_cast<std::uint8_t>(check >> 8);
        offset += length + 2;
    }
}

}  // namespace

// The first byte picks the mode: raw bytes, repaired records, or repaired records with
// one byte changed (its place and the bits flipped from the next three bytes).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const unsigned mode = data[0] % 3;
    const std::size_t place = data[1] * 256U + data[2];
    const std::uint8_t value = data[3];
    std::size_t length = size - 4;
    if (length > verdanthos::kImageCapacity) {
        length = verdanthos::kImageCapacity;
    }
    verdanthos::UpdateImage image{Bytes(data + 4, data + 4 + length)};
    if (mode >= 1) {
        Repair(image.bytes);
        FUZZ_CHECK(Model(image.bytes) && CheckRecords(image));
    }
    if (mode == 2 && !image.bytes.empty()) {
        image.bytes[place % image.bytes.size()] ^= value;
    }
    FUZZ_CHECK(Model(image.bytes) == CheckRecords(image));
    if (image.n() >= 2) {
        const std::uint32_t offset = static_cast<std::uint32_t>(place % (image.n() - 1));
        FUZZ_CHECK(RecordLength(image, offset) ==
                   image.bytes[offset] * 256U + image.bytes[offset + 1] + 2U);
    }
    return 0;
}
