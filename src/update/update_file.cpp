#include "update/update_file.h"

#include "update/hex_text.h"
#include "update/messages.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace verdanthos {

namespace {

constexpr std::string_view kProductWord = "Verdanthos";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads the rest of the file; false on a read error (a directory, for one).
bool ReadAll(std::FILE* f, std::string& out) {
    char chunk[16384];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
        out.append(chunk, got);
        if (got < sizeof chunk) {
            return std::ferror(f) == 0;
        }
    }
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

// On a status other than Ok, bytes hold the values decoded before the stop.
DecodeResult DecodeUpdateText(std::string_view text) {
    DecodeResult result;
    std::size_t i = 0;
    // Some editors put a BOM in front of the text; its bytes are not white space and would
    // stop decoding at the very start.
    if (text.starts_with(kByteOrderMark)) {
        i = kByteOrderMark.size();
    }
    result.bytes.reserve(std::min(text.size() / 2 + 1, kImageCapacity));

    for (;;) {
        while (i < text.size() && IsCWhiteSpace(text[i])) {
            ++i;
        }
        if (i == text.size()) {
            return result;
        }

        int places = 2;
        bool negative = false;
        if (text[i] == '+' || text[i] == '-') {
            negative = text[i] == '-';
            ++i;
            --places;
        }
        if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            i += 2;  // the prefix takes no place
        }
        unsigned value = 0;
        int digits = 0;
        while (places > 0 && i < text.size()) {
            const int d = HexDigitValue(text[i]);
            if (d < 0) {
                break;
            }
            value = value * 16 + static_cast<unsigned>(d);
            ++i;
            --places;
            ++digits;
        }

        // Reading stopped before the end of the text: a truncated or foreign file, which
        // would otherwise go to the device as a silently shortened image.
        if (digits == 0) {
            result.status = DecodeStatus::Trailing;
            return result;
        }
        if (result.bytes.size() == kImageCapacity) {
            result.status = DecodeStatus::TooLong;
            return result;
        }
        const unsigned twos = negative ? 0x100u - value : value;
        result.bytes.push_back(static_cast<std::uint8_t>(twos & 0xFFu));
    }
}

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

LoadResult LoadUpdateFile(const std::string& path, std::string_view fileName) {
    LoadResult result;
    const FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        result.outcome = LoadOutcome::NoFile;
        return result;
    }
    if (!FileNameFollowsRule(fileName)) {
        result.outcome = LoadOutcome::WrongFile;
        return result;
    }

    result.outcome = LoadOutcome::BadRecord;
    std::string text;
    if (!ReadAll(file.get(), text)) {
        return result;
    }
    DecodeResult decoded = DecodeUpdateText(text);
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
