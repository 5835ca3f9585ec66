// The update-text decoder on any text: properties that must hold whatever the file says.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "update/hex_text.h"
#include "update/update_text.h"

namespace {

using verdanthos::DecodeResult;
using verdanthos::DecodeStatus;
using verdanthos::DecodeUpdateText;
using verdanthos::kImageCapacity;
using verdanthos::UpdateTextDecoder;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool Same(const DecodeResult& a, const DecodeResult& b) {
    return a.status == b.status && a.bytes == b.bytes;
}

// The same, stopped at the same line and column.
bool SameAndStoppedAlike(const DecodeResult& a, const DecodeResult& b) {
    return Same(a, b) && a.line == b.line && a.column == b.column;
}

DecodeResult DecodeInPieces(std::string_view text, std::size_t pieceSize) {
    UpdateTextDecoder decoder;
    for (std::size_t at = 0; at < text.size(); at += pieceSize) {
        decoder.Feed(text.substr(at, pieceSize));
    }
    return decoder.Finish();
}

// With a small capacity the first values fit, one more is refused as too long, and
// whatever stops decoding before that stops it as it would with room to spare.
void CheckCapacity(std::string_view text, const DecodeResult& roomy, std::size_t capacity,
                   std::size_t pieceSize) {
    UpdateTextDecoder decoder(capacity);
    for (std::size_t at = 0; at < text.size(); at += pieceSize) {
        decoder.Feed(text.substr(at, pieceSize));
    }
    const DecodeResult small = decoder.Finish();
    const std::size_t fitted = std::min(roomy.bytes.size(), capacity);
    FUZZ_CHECK(small.bytes.size() == fitted);
    FUZZ_CHECK(std::equal(small.bytes.begin(), small.bytes.end(), roomy.bytes.begin()));
    FUZZ_CHECK(small.status ==
               (roomy.bytes.size() > capacity ? DecodeStatus::TooLong : roomy.status));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const DecodeResult whole = DecodeUpdateText(text);

    // Every byte out takes at least one hex digit in; nothing goes past the capacity.
    std::size_t digits = 0;
    for (const char c : text) {
        digits += verdanthos::HexDigitValue(c) >= 0 ? 1 : 0;
    }
    FUZZ_CHECK(whole.bytes.size() <= digits);
    FUZZ_CHECK(whole.bytes.size() <= kImageCapacity);
    FUZZ_CHECK(whole.status != DecodeStatus::TooLong || whole.bytes.size() == kImageCapacity);

    // Read in pieces of any size, the text decodes as a whole.
    const std::size_t pieceSize = 1 + (size > 0 ? data[size - 1] % 23 : 0);
    FUZZ_CHECK(SameAndStoppedAlike(DecodeInPieces(text, pieceSize), whole));
    // A stop is named by its place, a decoded text by none.
    FUZZ_CHECK((whole.status == DecodeStatus::Ok) == (whole.line == 0 && whole.column == 0));
    if (whole.status != DecodeStatus::TooLong) {
        CheckCapacity(text, whole, size > 0 ? data[0] % 24 : 0, pieceSize);
    }

    // White space around the text changes nothing (a BOM counts only at the very start, and
    // a text may end in only so much).
    if (!text.starts_with(kByteOrderMark) && text.size() + 12 < verdanthos::kLongestTail) {
        FUZZ_CHECK(Same(DecodeUpdateText(" \t\r\n\v\f" + text + "\r\n \f\v\t"), whole));
    }

    if (whole.status == DecodeStatus::Ok) {
        // Valid text with junk behind it never decodes as sound, and the values before the
        // junk stay what they were.
        static const std::string_view kJunk[] = {
            "z",     ",", std::string_view("\0 0", 3), "\x80", "+", "-", "0x", "\xEF\xBB\xBF",
            "\x1A z"};
        for (const std::string_view junk : kJunk) {
            const DecodeResult spoilt = DecodeUpdateText(text + " " + std::string(junk));
            FUZZ_CHECK(spoilt.status == DecodeStatus::Trailing);
            FUZZ_CHECK(spoilt.bytes == whole.bytes);
        }
        // A DOS end-of-file mark and NUL padding after the values end the text.
        const bool hasTail =
            text.find('\x1A') != std::string::npos || text.find('\0') != std::string::npos;
        if (!hasTail && text.size() + 8 < verdanthos::kLongestTail) {
            const DecodeResult ended =
                DecodeUpdateText(text + "\r\n\x1A" + std::string(3, '\0') + "\r\n");
            FUZZ_CHECK(ended.status == DecodeStatus::Ok);
            FUZZ_CHECK(ended.bytes == whole.bytes);
        }
        // The bytes written back as plain pairs decode to themselves.
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string pairs;
        for (const std::uint8_t b : whole.bytes) {
            pairs += kHex[b >> 4];
            pairs += kHex[b & 0x0F];
        }
        FUZZ_CHECK(Same(DecodeUpdateText(pairs), whole));
    }
    return 0;
}
