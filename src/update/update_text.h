// The text form of an update file: values of one or two hex digits, each with an optional
// sign and 0x prefix, separated by white space or nothing at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace verdanthos {

// The loader's buffer holds at most this many image bytes.
inline constexpr std::size_t kImageCapacity = 131072;

enum class DecodeStatus {
    Ok,
    TooLong,   // more values than the image can hold
    Trailing,  // decoding stopped at something other than white space
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Ok;
    std::vector<std::uint8_t> bytes;  // on a stop, the values decoded before it
};

// Decodes the text piece by piece as it is read, so that a file is never held whole and
// reading can end at the first value that refuses it. Pieces may split the text anywhere:
// the result is that of the whole text. A leading UTF-8 byte-order mark is skipped.
class UpdateTextDecoder {
public:
    // A capacity below the image's is for tests, which reach it without 256 KiB of text.
    explicit UpdateTextDecoder(std::size_t capacity = kImageCapacity) : capacity_(capacity) {
        result_.bytes.reserve(capacity_);
    }

    // False once decoding has stopped: nothing after this piece can change the result.
    bool Feed(std::string_view piece);
    // The end of the text; once.
    DecodeResult Finish();

private:
    // Decodes whole values from text; gives how much of it was used. Short of the end, a
    // value is only decoded when all it may look at is there.
    std::size_t Decode(std::string_view text, bool atEnd);

    std::size_t capacity_;
    DecodeResult result_;
    std::string carry_;  // the start of a value cut by the end of the last piece
    bool started_ = false;
    bool stopped_ = false;
};

DecodeResult DecodeUpdateText(std::string_view text);

}  // namespace verdanthos
