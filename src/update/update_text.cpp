#include "update/update_text.h"

#include <array>
#include <cstring>
#include <utility>

#include "update/hex_text.h"

namespace verdanthos {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What may follow the last value: the DOS end-of-file mark and NUL padding.
bool IsEndMark(char c) {
    return c == '\x1A' || c == '\0';
}

// The most characters one value looks at: "0x" and two digits, or a sign, "0x" and the
// one digit the sign leaves room for. A character that ends a value early is among them.
constexpr std::size_t kLongestLook = 4;

// Each byte's class in one lookup: a hex digit's value, white space, or anything else.
constexpr std::uint8_t kWhite = 16;
constexpr std::uint8_t kOther = 17;
static_assert((kWhite & kOther & 16) != 0);
constexpr auto kClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const int digit = HexDigitValue(ch);
        classes[static_cast<std::size_t>(c)] = digit >= 0 ? static_cast<std::uint8_t>(digit)
                                               : IsCWhiteSpace(ch) ? kWhite
                                                                   : kOther;
    }
    return classes;
}();

std::uint8_t ClassOf(char c) {
    return kClasses[static_cast<unsigned char>(c)];
}

}  // namespace

bool UpdateTextDecoder::Feed(std::string_view piece) {
    if (stopped_) {
        return false;
    }
    if (carry_.empty()) {
        const std::size_t used = Decode(piece, false);
        Account(piece.substr(0, used));
        carry_.assign(piece.substr(used));
    } else {
        carry_.append(piece);
        const std::size_t used = Decode(carry_, false);
        Account(std::string_view(carry_).substr(0, used));
        carry_.erase(0, used);
    }
    if (stopped_) {
        NoteStopPosition();
        carry_.clear();
    }
    return !stopped_;
}

DecodeResult UpdateTextDecoder::Finish() {
    if (!stopped_) {
        Account(std::string_view(carry_).substr(0, Decode(carry_, true)));
        if (stopped_) {
            NoteStopPosition();
        }
        carry_.clear();
        stopped_ = true;
    }
    return std::move(result_);
}

void UpdateTextDecoder::Account(std::string_view used) {
    const char* const begin = used.data();
    const char* const end = begin + used.size();
    for (const char* p = begin; p != end;) {
        const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (found == nullptr) {
            break;
        }
        p = static_cast<const char*>(found) + 1;
        ++lineBreaks_;
        lineStart_ = used_ + static_cast<std::uint64_t>(p - begin);
    }
    used_ += used.size();
}

void UpdateTextDecoder::NoteStopPosition() {
    // Account has counted the text up to the stop: used_ is where it stands.
    result_.line = lineBreaks_ + 1;
    const std::uint64_t mark = lineBreaks_ == 0 && skippedMark_ ? kByteOrderMark.size() : 0;
    result_.column = used_ - lineStart_ - mark + 1;
}

std::size_t UpdateTextDecoder::Stop(DecodeStatus status, std::size_t at) {
    result_.status = status;
    stopped_ = true;
    return at;
}

std::size_t UpdateTextDecoder::DecodeTail(std::string_view text, std::size_t i) {
    for (; i < text.size(); ++i) {
        if (++tailBytes_ > kLongestTail) {
            return Stop(DecodeStatus::Trailing, i);
        }
        const char c = text[i];
        if (tail_ == Tail::Marks && IsEndMark(c)) {
            continue;
        }
        if (ClassOf(c) != kWhite) {
            return Stop(DecodeStatus::Trailing, i);  // data, or a mark after the white space
        }
        tail_ = Tail::White;
    }
    return i;
}

std::size_t UpdateTextDecoder::Decode(std::string_view text, bool atEnd) {
    std::size_t i = 0;
    if (!started_) {
        if (!atEnd && text.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(text)) {
            return 0;  // maybe a byte-order mark, maybe not: wait for more
        }
        started_ = true;
        // Some editors put a BOM in front of the text; its bytes are not white space and
        // would stop decoding at the very start.
        if (text.starts_with(kByteOrderMark)) {
            i = kByteOrderMark.size();
            skippedMark_ = true;
        }
    }
    if (tail_ != Tail::None) {
        return DecodeTail(text, i);
    }

    const std::size_t n = text.size();
    for (;;) {
        // Runs of two-digit values are nearly the whole of every file: take them in a tight
        // loop, with room to spare for what a value may look at. A digit's class is below
        // 16 and the others have bit 4 set, so one test covers both characters.
        const char* const data = text.data();
        std::size_t room = capacity_ - result_.bytes.size();
        while (n - i >= kLongestLook && room > 0) {
            const std::uint8_t high = ClassOf(data[i]);
            const std::uint8_t low = ClassOf(data[i + 1]);
            if ((high | low) >= kWhite) {
                break;
            }
            result_.bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
            i += 2;
            --room;
        }
        while (i < n && ClassOf(text[i]) == kWhite) {
            ++i;
        }
        if (i == n) {
            return i;
        }
        if (IsEndMark(text[i])) {
            tail_ = Tail::Marks;
            return DecodeTail(text, i);
        }
        if (!atEnd && n - i < kLongestLook) {
            return i;
        }
        const std::size_t start = i;

        // Nearly every value is two digits: neither a sign nor "0x" can start with one.
        if (i + 1 < n) {
            const std::uint8_t high = ClassOf(text[i]);
            const std::uint8_t low = ClassOf(text[i + 1]);
            if (high < kWhite && low < kWhite) {
                if (result_.bytes.size() >= capacity_) {
                    return Stop(DecodeStatus::TooLong, start);
                }
                result_.bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
                i += 2;
                continue;
            }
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

        // Reading stopped before the end of the text: a damaged or foreign file, which
        // would otherwise go to the device as a silently shortened image.
        if (digits == 0) {
            return Stop(DecodeStatus::Trailing, start);
        }
        if (result_.bytes.size() >= capacity_) {
            return Stop(DecodeStatus::TooLong, start);
        }
        const unsigned twos = negative ? 0x100u - value : value;
        result_.bytes.push_back(static_cast<std::uint8_t>(twos & 0xFFu));
    }
}

DecodeResult DecodeUpdateText(std::string_view text) {
    UpdateTextDecoder decoder;
    decoder.Feed(text);
    return decoder.Finish();
}

}  // namespace verdanthos
