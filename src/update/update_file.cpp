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

RecordDiagnosis DiagnoseRecords(const UpdateImage& image) {
    const std::uint32_t n = image.n();
    RecordDiagnosis found;
    std::uint32_t offset = 0;
    for (std::uint32_t number = 1; offset < n; ++number) {
        found.record = number;
        found.offset = offset;
        found.left = n - offset;
        if (n - offset < 2) {
            found.fault = RecordFault::StrayByte;
            return found;
        }
        const std::uint32_t size = RecordLength(image, offset);
        found.size = size;
        if (size < 4) {
            found.fault = RecordFault::ShortLength;  // L below 2
            return found;
        }
        if (size > n - offset) {
            found.fault = RecordFault::PastEnd;  // a record the file did not supply in full
            return found;
        }
        std::uint32_t sum = 0;
        for (std::uint32_t k = offset + 2; k < offset + size - 2; ++k) {
            sum += image.bytes[k];
        }
        sum += image.bytes[offset + size - 2] + 256u * image.bytes[offset + size - 1];
        if ((sum & 0xFFFFu) != 0) {
            found.fault = RecordFault::BadChecksum;
            found.sum = static_cast<std::uint16_t>(sum & 0xFFFFu);
            return found;
        }
        offset += size;
    }
    return {};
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

    result.outcome = LoadOutcome::BadRecord;
    UpdateTextDecoder decoder;
    char chunk[16384];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (!decoder.Feed({chunk, got})) {
            break;  // refused already: the rest of the file cannot change that
        }
        if (got < sizeof chunk) {
            if (std::ferror(file) != 0) {
                return result;
            }
            break;
        }
    }
    DecodeResult decoded = decoder.Finish();
    // An empty image would "succeed" while sending nothing; refuse it like any bad file.
    if (decoded.status != DecodeStatus::Ok || decoded.bytes.empty()) {
        return result;
    }
    result.image.bytes = std::move(decoded.bytes);
    result.diagnosis = DiagnoseRecords(result.image);
    if (result.diagnosis.fault != RecordFault::None) {
        result.image.bytes.clear();
        return result;
    }
    result.outcome = LoadOutcome::Ok;
    return result;
}

}  // namespace verdanthos
