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
// The most end marks, padding and white space after them that a file may end in: more than
// any tool pads a file with, and a bound for a stream that never ends (a device's zeros).
inline constexpr std::size_t kLongestTail = 65536;

enum class DecodeStatus {
    Ok,
    TooLong,   // more values than the image can hold
    Trailing,  // decoding stopped at something that is neither a value nor white space
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Ok;
    std::vector<std::uint8_t> bytes;  // on a stop, the values decoded before it
    // On a stop, where: the first byte not taken, its line and its column counted from 1
    // (columns in bytes, the byte-order mark not counted). 0 when the text decoded.
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

// Decodes the text piece by piece as it is read, so that a file is never held whole and
// reading can end at the first value that refuses it. Pieces may split the text anywhere:
// the result is that of the whole text.
//
// Text that is not a value refuses the file, wherever it stands: a file damaged in its
// middle may still have a first part whose records check, and would be written as if it
// were whole. Two things are taken apart from values and white space:
// - a UTF-8 byte-order mark at the very start, which editors put there;
// - after the last value, what old tools put at the end of a text file and that holds no
//   data: DOS end-of-file marks (0x1A) and NUL padding, in any mix, followed by nothing but
//   white space (at most kLongestTail bytes of them).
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
    // After the last value: the end marks and padding, then white space only.
    enum class Tail { None, Marks, White };

    // Decodes whole values from text; gives how much of it was used. Short of the end, a
    // value is only decoded when all it may look at is there.
    std::size_t Decode(std::string_view text, bool atEnd);
    // The text from i on, once the tail has begun; gives how much of it was used.
    std::size_t DecodeTail(std::string_view text, std::size_t i);
    std::size_t Stop(DecodeStatus status, std::size_t at);
    // The text used up, for the position of a stop.
    void Account(std::string_view used);
    void NoteStopPosition();

    std::size_t capacity_;
    DecodeResult result_;
    std::string carry_;  // the start of a value cut by the end of the last piece
    bool started_ = false;
    bool stopped_ = false;
    bool skippedMark_ = false;  // a byte-order mark began the text
    Tail tail_ = Tail::None;
    std::size_t tailBytes_ = 0;
    std::uint64_t used_ = 0;        // bytes of the text used up so far
    std::uint64_t lineBreaks_ = 0;  // line feeds among them
    std::uint64_t lineStart_ = 0;   // where the line after the last of them begins
};

DecodeResult DecodeUpdateText(std::string_view text);

}  // namespace verdanthos
