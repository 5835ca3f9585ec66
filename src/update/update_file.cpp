/*
 * Turns an opened file into an image whose records have all been checked before the caller sees
 * it. The name is tested first, then the text is streamed through the decoder in chunks, and the
 * finished bytes are walked record by record. A failure at any step yields an outcome other than
 * Ok and an image without bytes.
 */
#include "update/update_file.h"

#include "update/messages.h"

#include <utility>

namespace verdanthos {

namespace {

constexpr std::string_view kProductWord = "Verdanthos";

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view LoadOutcomeMessage(LoadOutcome outcome) {
    switch (outcome) {
        case LoadOutcome::Ok:
            return "";
        case LoadOutcome::NoFile:
            return msg::kSelectFileFirst;
        case LoadOutcome::WrongFile:
            return msg::kSelectFixFile;
        case LoadOutcome::BadRecord:
            return msg::kFileError;
    }
    return "";
}

// Only the prefix is compared, so "VERDANTHOS-x.txt" passes whatever follows the word.
bool FileNameFollowsRule(std::string_view fileName) {
    if (fileName.size() < kProductWord.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kProductWord.size(); ++i) {
        if (AsciiLower(fileName[i]) != AsciiLower(kProductWord[i])) {
            return false;
        }
    }
    return true;
}

// Bytes 01 00 give 256 + 2 = 258. Both length bytes must lie inside the image; nothing here checks
// that.
std::uint32_t RecordLength(const UpdateImage& image, std::uint32_t offset) {
    return static_cast<std::uint32_t>(image.bytes[offset]) * 256u + image.bytes[offset + 1] + 2u;
}

bool CheckRecords(const UpdateImage& image) {
    const std::uint32_t n = image.n();
    std::uint32_t offset = 0;
    while (offset < n) {
        if (n - offset < 2) {
            return false;  // a stray byte where a length field should start
        }
        const std::uint32_t size = RecordLength(image, offset);
        if (size < 4 || size > n - offset) {
            return false;  // L below 2, or a record the file did not supply in full
        }
        // The checksum is stored low byte first, unlike the length. For 00 03 05 FB FF the size is
        // 5, and 0x05 + 0xFFFB = 0x10000, whose low 16 bits are zero.
        std::uint32_t sum = 0;
        for (std::uint32_t k = offset + 2; k < offset + size - 2; ++k) {
            sum += image.bytes[k];
        }
        sum += image.bytes[offset + size - 2] + 256u * image.bytes[offset + size - 1];
        if ((sum & 0xFFFFu) != 0) {
            return false;
        }
        offset += size;
    }
    return true;
}

LoadResult LoadUpdateFile(std::FILE* file, std::string_view fileName) {
    LoadResult result;
    if (file == nullptr) {
        result.outcome = LoadOutcome::NoFile;
        return result;
    }
    if (!FileNameFollowsRule(fileName)) {
        result.outcome = LoadOutcome::WrongFile;
        return result;
    }

    // Set ahead of the work so that every early return below reports a bad file.
    result.outcome = LoadOutcome::BadRecord;
    UpdateTextDecoder decoder;
    char chunk[16384];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (!decoder.Feed({chunk, got})) {
            break;  // refused already: the rest of the file cannot change that
        }
        // A short read is either the end or a read error; an error must not pass for the end, or a
        // partial image could be accepted.
        if (got < sizeof chunk) {
            if (std::ferror(file) != 0) {
                return result;
            }
            break;
        }
    }
    // Needed even after the last chunk, since the decoder may still hold a few characters it could
    // not judge without knowing the text had ended.
    DecodeResult decoded = decoder.Finish();
    // An empty image would "succeed" while sending nothing; refuse it like any bad file.
    if (decoded.status != DecodeStatus::Ok || decoded.bytes.empty()) {
        return result;
    }
    result.image.bytes = std::move(decoded.bytes);
    if (!CheckRecords(result.image)) {
        result.image.bytes.clear();
        return result;
    }
    result.outcome = LoadOutcome::Ok;
    return result;
}

}  // namespace verdanthos
