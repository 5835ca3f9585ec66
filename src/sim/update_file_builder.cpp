/*
 * Builds update images whose bytes depend only on the arguments. MakeImageOfSize works out record
 * sizes and hands them to MakeImage, which fills each record from one seeded pattern and frames it
 * with MakeRecord; ToUpdateText turns a finished image into hex lines. Sizes that cannot be framed
 * or split throw std::invalid_argument.
 */
#include "sim/update_file_builder.h"

#include <algorithm>
#include <stdexcept>

namespace verdanthos::sim {

namespace {

constexpr std::uint32_t kMinRecordSize = 4;             // length field and checksum
constexpr std::uint32_t kMaxRecordSize = 0xFFFFu + 2u;  // largest length field plus 2

// A small LCG: enough to make every record's data differ, and the same on every platform.
class Pattern {
public:
    explicit Pattern(std::uint32_t seed) : state_(seed) {}

    std::uint8_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        // The top byte, because the low bits of an LCG modulo 2^32 repeat after short cycles.
        return static_cast<std::uint8_t>(state_ >> 24);
    }

private:
    std::uint32_t state_;
};

void CheckRecordSize(std::uint32_t size) {
    if (size < kMinRecordSize || size > kMaxRecordSize) {
        throw std::invalid_argument("record size must be 4..65537");
    }
}

}  // namespace

std::vector<std::uint8_t> MakeRecord(const std::vector<std::uint8_t>& data) {
    if (data.size() > kMaxRecordSize - kMinRecordSize) {
        throw std::invalid_argument("record data does not fit a 16-bit length field");
    }
    // Counts the data and the checksum but not the length field itself: 3 data bytes give 5 in a
    // 7-byte record.
    const auto length = static_cast<std::uint32_t>(data.size() + 2);
    std::uint32_t sum = 0;
    for (const std::uint8_t b : data) {
        sum += b;
    }
    // Data 01 02 sums to 3 and gives 0xFFFD, stored below as FD FF. The outer mask matters when
    // the sum's low 16 bits are 0: 0x10000 becomes 0.
    const std::uint32_t checksum = (0x10000u - (sum & 0xFFFFu)) & 0xFFFFu;

    std::vector<std::uint8_t> record;
    record.reserve(data.size() + kMinRecordSize);
    record.push_back(static_cast<std::uint8_t>(length >> 8));
    record.push_back(static_cast<std::uint8_t>(length & 0xFFu));
    record.insert(record.end(), data.begin(), data.end());
    record.push_back(static_cast<std::uint8_t>(checksum & 0xFFu));
    record.push_back(static_cast<std::uint8_t>(checksum >> 8));
    return record;
}

std::vector<std::uint8_t> MakeImage(const std::vector<std::uint32_t>& recordSizes,
                                    std::uint32_t seed) {
    Pattern pattern(seed);
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> data;
    for (const std::uint32_t size : recordSizes) {
        CheckRecordSize(size);
        data.resize(size - kMinRecordSize);
        for (std::uint8_t& b : data) {
            b = pattern.Next();
        }
        const std::vector<std::uint8_t> record = MakeRecord(data);
        image.insert(image.end(), record.begin(), record.end());
    }
    return image;
}

std::vector<std::uint8_t> MakeImageOfSize(std::uint32_t totalBytes, std::uint32_t maxRecordSize,
                                          std::uint32_t seed) {
    CheckRecordSize(maxRecordSize);
    const std::uint32_t count = totalBytes / maxRecordSize + (totalBytes % maxRecordSize ? 1 : 0);
    // Every record needs 4 bytes: 9 bytes at most 4 each would take 3 records, so 12 bytes, and is
    // refused. The product is 64-bit because it can pass 2^32 for totals near the top.
    if (count == 0 || static_cast<std::uint64_t>(count) * kMinRecordSize > totalBytes) {
        throw std::invalid_argument("no split of totalBytes into records of 4..maxRecordSize");
    }
    std::vector<std::uint32_t> sizes(count, maxRecordSize);
    sizes.back() = totalBytes - (count - 1) * maxRecordSize;
    // A short remainder borrows from the records before it, so that none falls below 4.
    std::uint32_t deficit = sizes.back() < kMinRecordSize ? kMinRecordSize - sizes.back() : 0;
    sizes.back() += deficit;
    // Walks back from the second-last record. With 13 bytes and a maximum of 6, sizes 6, 6, 1
    // become 5, 4, 4. The check above guarantees enough spare bytes to bring deficit to 0.
    for (std::size_t i = count - 1; deficit > 0 && i-- > 0;) {
        const std::uint32_t give = std::min(deficit, sizes[i] - kMinRecordSize);
        sizes[i] -= give;
        deficit -= give;
    }
    return MakeImage(sizes, seed);
}

std::string ToUpdateText(const std::vector<std::uint8_t>& image, unsigned bytesPerLine) {
    if (bytesPerLine == 0) {
        throw std::invalid_argument("bytesPerLine must be at least 1");
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(image.size() * 2 + (image.size() / bytesPerLine + 1) * 2);
    for (std::size_t i = 0; i < image.size(); ++i) {
        text.push_back(kDigits[image[i] >> 4]);
        text.push_back(kDigits[image[i] & 0x0F]);
        // A short last line is closed too, and a full one gets just one line break.
        if ((i + 1) % bytesPerLine == 0 || i + 1 == image.size()) {
            text += "\r\n";
        }
    }
    return text;
}

}  // namespace verdanthos::sim
