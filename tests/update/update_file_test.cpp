/*
 * Checks the way from the text of an update file to a usable image, one stage at a time. Hex text
 * is decoded to bytes, whole or in pieces; the bytes are walked as records laid end to end, each
 * with a length and a checksum; the file name is held to its rule; and the load joins these stages
 * for an opened stream. Later tests lean on the earlier stages: the sim builder makes the images
 * and text that the load must accept, and the builder's own output is decoded and checked again at
 * the end. A decoder keeps its state between pieces, so each text gets a fresh one, fed in order
 * and then finished once.
 */
#include "update/update_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/update_file_builder.h"
#include "support/bounded_run.h"
#include "support/non_regular_files.h"
#include "support/temp_dir.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Kept apart from the digits that follow it: a \x escape takes in every hex digit after it, so
// "\xBF0A" in one literal would be a single oversized escape and not the mark's last byte followed
// by 0A.
const std::string kBom = "\xEF\xBB\xBF";

// The unit is taken with its length, so a unit that is a single NUL byte repeats as well as
// printable text does.
std::string Repeat(std::string_view unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += unit;
    }
    return out;
}

// Sizes of the records laid end to end in a well-formed image.
std::vector<std::uint32_t> RecordSizes(const UpdateImage& image) {
    std::vector<std::uint32_t> sizes;
    // The step adds the size just pushed, so the body must push before the loop moves on. Records
    // of 4 and 62 bytes are read at offsets 0 and 4, and the walk ends at 66. A length is at least
    // 2, so the offset grows each time; the image must be well formed, since two bytes are read at
    // each offset.
    for (std::uint32_t offset = 0; offset < image.n(); offset += sizes.back()) {
        sizes.push_back(RecordLength(image, offset));
    }
    return sizes;
}

// A value has at most two places. A sign uses up one of them and a 0x prefix none, and a digit
// that finds no place left starts the next value. White space may end a value early but is not
// needed between full pairs.
TEST(DecodeUpdateText, DecodesValuesAndStopsOnlyAtTheEnd) {
    struct Case {
        const char* name;
        std::string text;
        DecodeStatus status;
        Bytes bytes;  // compared for Ok only
    };
    // Worked rows: "-80" is -8, stored as 0xF8, and then 0. "-0x1F" has one place left after the
    // sign, so it gives -1, stored as 0xFF, and then 0x0F. "0xABC" gives 0xAB and then 0x0C. The
    // row with a NUL inside passes its length of 6, because a string made from the bare literal
    // would end at the NUL.
    const Case cases[] = {
        {"empty", "", DecodeStatus::Ok, {}},
        {"all white space", " \t\n\v\f\r", DecodeStatus::Ok, {}},
        {"pairs without separator", "5A0102", DecodeStatus::Ok, {0x5A, 0x01, 0x02}},
        {"one per line, CRLF", "5A\r\n01\r\n02\r\n", DecodeStatus::Ok, {0x5A, 0x01, 0x02}},
        {"every white space separates",
         "01\t02\v03\f04\r05\n06 07",
         DecodeStatus::Ok,
         {1, 2, 3, 4, 5, 6, 7}},
        {"single digit then blank", "A 0B", DecodeStatus::Ok, {0x0A, 0x0B}},
        {"lower and mixed case", "ab cD eF", DecodeStatus::Ok, {0xAB, 0xCD, 0xEF}},
        {"odd run splits in pairs", "ABC", DecodeStatus::Ok, {0xAB, 0x0C}},
        {"minus one", "-1", DecodeStatus::Ok, {0xFF}},
        {"minus zero", "-0", DecodeStatus::Ok, {0x00}},
        {"plus", "+A", DecodeStatus::Ok, {0x0A}},
        {"sign takes a place", "-80", DecodeStatus::Ok, {0xF8, 0x00}},
        {"prefix takes no place", "0x1F", DecodeStatus::Ok, {0x1F}},
        {"upper-case prefix", "0XAB", DecodeStatus::Ok, {0xAB}},
        {"prefix then three digits", "0xABC", DecodeStatus::Ok, {0xAB, 0x0C}},
        {"sign and prefix", "-0x1F", DecodeStatus::Ok, {0xFF, 0x0F}},
        {"zero zero is no prefix", "00 0", DecodeStatus::Ok, {0x00, 0x00}},
        {"bom skipped", kBom + "0A 0B", DecodeStatus::Ok, {0x0A, 0x0B}},
        {"bom alone", kBom, DecodeStatus::Ok, {}},
        {"second bom", kBom + kBom + "0A", DecodeStatus::Trailing, {}},
        {"bom after white space", " " + kBom + "0A", DecodeStatus::Trailing, {}},
        {"partial bom",
         "\xEF\xBB"
         "0A",
         DecodeStatus::Trailing,
         {}},
        {"junk after data", "0A 0B zz", DecodeStatus::Trailing, {}},
        {"comma separator", "0A,0B", DecodeStatus::Trailing, {}},
        {"x after a pair", "00x1", DecodeStatus::Trailing, {}},
        {"lone minus at end", "0A -", DecodeStatus::Trailing, {}},
        {"lone plus at end", "0A +", DecodeStatus::Trailing, {}},
        {"double sign", "--1", DecodeStatus::Trailing, {}},
        {"prefix at end", "0A 0x", DecodeStatus::Trailing, {}},
        {"prefix then blank", "0x 1", DecodeStatus::Trailing, {}},
        {"sign, prefix, nothing", "-0x", DecodeStatus::Trailing, {}},
        {"NUL after data, then a value", std::string("0A\0 0B", 6), DecodeStatus::Trailing, {}},
        {"byte 0x80 after data", "0A\x80", DecodeStatus::Trailing, {}},
        {"no-break space after data", "0A\xA0", DecodeStatus::Trailing, {}},
        {"byte 0xFF after data", "0A 0B\xFF", DecodeStatus::Trailing, {}},
        {"full capacity", Repeat("00", kImageCapacity), DecodeStatus::Ok,
         Bytes(kImageCapacity, 0x00)},
        {"full capacity, one per line", Repeat("7\n", kImageCapacity), DecodeStatus::Ok,
         Bytes(kImageCapacity, 0x07)},
        {"one value over capacity", Repeat("00", kImageCapacity + 1), DecodeStatus::TooLong, {}},
        // The short forms take another path through the decoder: its count must hold there too.
        {"one over, one digit per line",
         Repeat("7\n", kImageCapacity + 1),
         DecodeStatus::TooLong,
         {}},
        {"one over, signed", Repeat("+7\n", kImageCapacity + 1), DecodeStatus::TooLong, {}},
        {"one over, with 0x", Repeat("0x7\n", kImageCapacity + 1), DecodeStatus::TooLong, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult result = DecodeUpdateText(c.text);
        EXPECT_EQ(result.status, c.status);
        // A refused text may still carry the values decoded before the stop, so its bytes are left
        // out of the comparison here.
        if (c.status == DecodeStatus::Ok) {
            EXPECT_EQ(result.bytes, c.bytes);
        }
    }
}

// What old tools put after the last record (a DOS end-of-file mark, NUL padding), alone or
// followed by white space, ends the text; anything else there refuses it, and the stop is
// named by its line and column.
TEST(DecodeUpdateText, EndMarksAndPaddingEndTheTextAnythingElseStopsItWhereItStands) {
    // Built by count: the literal "\0" turned into a string or a view would be empty.
    const std::string nul(1, '\0');
    struct Case {
        const char* name;
        std::string text;
        DecodeStatus status;
        // Lines and columns count from 1, and 0 stands for no stop. CR LF is one line break.
        std::uint64_t line;  // of the stop; 0 for Ok
        std::uint64_t column;
    };
    // The stop is where the offending item begins: in "0A 0x" it is column 4, the 0 of the
    // unfinished prefix. The mark itself counts towards kLongestTail: it stands in column 6, so
    // with kLongestTail blanks after it the first byte too many is in column 6 + kLongestTail.
    // Once white space has followed a mark or padding, only more white space may come, which is
    // why a second mark on the next line is refused.
    const Case cases[] = {
        {"DOS end-of-file mark", "0A 0B\x1A", DecodeStatus::Ok, 0, 0},
        {"mark on a line of its own", "0A 0B\r\n\x1A", DecodeStatus::Ok, 0, 0},
        {"mark, then a line break", "0A 0B\x1A\r\n", DecodeStatus::Ok, 0, 0},
        {"mark right after a pair", "0A0B\x1A", DecodeStatus::Ok, 0, 0},
        {"mark right after a single digit", "0A B\x1A", DecodeStatus::Ok, 0, 0},
        {"NUL padding", "0A 0B" + Repeat(nul, 500), DecodeStatus::Ok, 0, 0},
        {"padding after a line break", "0A 0B\r\n" + Repeat(nul, 3), DecodeStatus::Ok, 0, 0},
        {"mark and padding, then white space", "0A 0B\x1A" + Repeat(nul, 3) + "\r\n \t\f",
         DecodeStatus::Ok, 0, 0},
        {"padding, then a mark", "0A 0B" + nul + "\x1A", DecodeStatus::Ok, 0, 0},
        {"as long a tail as may be", "0A 0B\x1A" + Repeat(" ", kLongestTail - 1), DecodeStatus::Ok,
         0, 0},
        {"one byte longer", "0A 0B\x1A" + Repeat(" ", kLongestTail), DecodeStatus::Trailing, 1,
         6 + kLongestTail},
        {"a value after the mark", "0A 0B\x1A 0C", DecodeStatus::Trailing, 1, 8},
        {"a value right after the mark",
         "0A 0B\x1A"
         "0C",
         DecodeStatus::Trailing, 1, 7},
        {"a mark after the white space", "0A 0B\x1A\r\n\x1A", DecodeStatus::Trailing, 2, 1},
        {"padding, a line, a value", "0A 0B\r\n" + nul + "\r\n00", DecodeStatus::Trailing, 3, 1},
        {"another control byte after the mark", "0A\x1A\x1B", DecodeStatus::Trailing, 1, 4},
        {"a comment line", "0A\r\n; the end\r\n", DecodeStatus::Trailing, 2, 1},
        {"a lone prefix", "0A 0x", DecodeStatus::Trailing, 1, 4},
        {"a sign before the mark", "0A +\x1A", DecodeStatus::Trailing, 1, 4},
        {"a sign on the third line", "0A\n0B\n  -\n", DecodeStatus::Trailing, 3, 3},
        {"a byte of 0x80", "0A 0B\r\n0C \x80", DecodeStatus::Trailing, 2, 4},
        // The byte-order mark is not counted as a column: editors do not show it.
        {"after a byte-order mark", kBom + "0A zz", DecodeStatus::Trailing, 1, 4},
        {"a second byte-order mark", kBom + "0A\n" + kBom, DecodeStatus::Trailing, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult result = DecodeUpdateText(c.text);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.line, c.line);
        EXPECT_EQ(result.column, c.column);
        // Each accepted row spells the same two values, so one expected result serves them all.
        if (c.status == DecodeStatus::Ok) {
            EXPECT_EQ(result.bytes, (Bytes{0x0A, 0x0B}));
        }
    }
    // A mark alone is no image at all: the file is then refused as empty.
    EXPECT_EQ(DecodeUpdateText("\x1A").status, DecodeStatus::Ok);
    EXPECT_TRUE(DecodeUpdateText("\x1A").bytes.empty());
}

// A cut may fall inside a pair, a 0x prefix, a sign and its digit, the byte-order mark or a CR LF.
// The decoder has to carry the unfinished part over to the next piece, and Finish has to settle
// whatever is still held when no more text comes.
TEST(UpdateTextDecoder, TextCutIntoPiecesAnywhereDecodesAsAWhole) {
    // Accepted and refused texts are mixed on purpose, and some end in the middle of an item:
    // "\xEF\xBB" stops inside the byte-order mark and "-0x" before its digit.
    const std::string texts[] = {
        "",
        " \t\n\v\f\r",
        "5A0102",
        "A 0B",
        "ABC",
        "-1 +A -80",
        "0x1F 0XAB",
        "0xABC",
        "-0x1F",
        "00 0",
        kBom + "0A 0B",
        kBom,
        kBom + kBom + "0A",
        " " + kBom + "0A",
        "\xEF\xBB",
        "\xEF",
        "0A 0B zz",
        "00x1",
        "0A -",
        "0A +",
        "--1",
        "0A 0x",
        "0x 1",
        "-0x",
        std::string("0A\0", 3),
        "0A\x80",
        "0A 0B\xFF",
        "1\r\n2\r\n3\r\n-0x4",
        "0A 0B\x1A",
        "0A\r\n0B\x1A" + std::string(2, '\0') + "\r\n",
        "0A 0B\x1A 0C",
        "0A\n0B\x1A\n\x1A",
        kBom + "0A\r\n0B zz",
        "0A\n0B\n  -\n",
    };
    // Stricter than the tables above: the bytes are compared for refused texts too, so the values
    // kept before a stop and the place of the stop must not depend on the cuts.
    const auto same = [](const DecodeResult& a, const DecodeResult& b) {
        return a.status == b.status && a.bytes == b.bytes && a.line == b.line &&
               a.column == b.column;
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const DecodeResult whole = DecodeUpdateText(text);
        // Cut in two at every place, and cut into single characters.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            // A new decoder for each cut, since the last one holds the state of a finished text.
            // The first and last cuts feed an empty piece, which must change nothing.
            UpdateTextDecoder decoder;
            decoder.Feed(std::string_view(text).substr(0, cut));
            decoder.Feed(std::string_view(text).substr(cut));
            EXPECT_TRUE(same(decoder.Finish(), whole)) << "cut at " << cut;
        }
        UpdateTextDecoder decoder;
        // What Feed returns is ignored, so pieces go on arriving after a refusal and must leave
        // the result as it was. For the empty text Feed is not called at all and Finish works on
        // an untouched decoder.
        for (const char c : text) {
            decoder.Feed(std::string_view(&c, 1));
        }
        EXPECT_TRUE(same(decoder.Finish(), whole)) << "one character at a time";
    }
}

// Feed returns false once the outcome is settled, which lets a reader stop early instead of going
// through the rest of a long file.
TEST(UpdateTextDecoder, FeedSaysWhenNothingMoreCanChangeTheResult) {
    struct Case {
        const char* name;
        std::string text;
        DecodeStatus status;
    };
    const Case cases[] = {
        // A value near the end of a piece waits for the next one; these stop well before.
        {"junk", "0A zz 01 02 03", DecodeStatus::Trailing},
        {"past capacity", Repeat("00", kImageCapacity + 3), DecodeStatus::TooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateTextDecoder decoder;
        EXPECT_FALSE(decoder.Feed(c.text));
        EXPECT_FALSE(decoder.Feed("00"));  // later pieces are not looked at
        EXPECT_EQ(decoder.Finish().status, c.status);
    }
    UpdateTextDecoder decoder;
    // A full image is not yet a settled one: white space or an end mark may follow and keep it Ok,
    // while one more value would make it TooLong. Feed therefore still asks for more.
    EXPECT_TRUE(decoder.Feed(Repeat("00", kImageCapacity)));  // full, but not past it
    EXPECT_EQ(decoder.Finish().status, DecodeStatus::Ok);
}

// A capacity of 3 brings the limit within reach of short texts. Whichever comes first in the text
// decides: in "010203 zz" three values fit and the junk is the stop, while in "01020304 zz" the
// fourth value ends the decoding before the junk is seen. The values that fitted are kept in both
// cases.
TEST(UpdateTextDecoder, SmallerCapacityIsReachedTheSameWay) {
    struct Case {
        std::string text;
        DecodeStatus status;
        Bytes bytes;
    };
    const Case cases[] = {
        {"01 02 03", DecodeStatus::Ok, {1, 2, 3}},
        {"01 02 03 04", DecodeStatus::TooLong, {1, 2, 3}},
        {"010203 zz", DecodeStatus::Trailing, {1, 2, 3}},
        {"01020304 zz", DecodeStatus::TooLong, {1, 2, 3}},  // too long comes first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UpdateTextDecoder decoder(3);
        decoder.Feed(c.text);
        const DecodeResult result = decoder.Finish();
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.bytes, c.bytes);
    }
}

// The two length bytes do not count themselves, hence the plus two: 00 05 is a record of 7 bytes.
TEST(RecordLength, IsBigEndianLengthPlusTwo) {
    const UpdateImage image{{0x00, 0x05, 0x01, 0x02, 0xFF, 0xFF}};
    EXPECT_EQ(RecordLength(image, 0), 7u);
    // Any offset is read as if a record began there: the bytes 05 01 give 0x0501 + 2.
    EXPECT_EQ(RecordLength(image, 1), 0x0501u + 2);
    // The result is 65537, which needs more than 16 bits, and it is far longer than the 6-byte
    // image. Whether a record fits is for the caller to check.
    EXPECT_EQ(RecordLength(image, 4), 0xFFFFu + 2);
}

// A record is a big-endian length, the data, and a 16-bit checksum with its low byte first. The
// length counts the data and the checksum. Data and checksum must add up to 0 modulo 0x10000; the
// length bytes are not part of the sum.
TEST(CheckRecords, AcceptsOnlyCompleteRecordsThatSumToZero) {
    // 0x11 + 0x22 + 0x33 is 0x66, and 0x66 + 0xFF9A is 0x10000, which is 0 in 16 bits. The length
    // 5 stands for three data bytes and the checksum's two.
    const Bytes good = {0x00, 0x05, 0x11, 0x22, 0x33, 0x9A, 0xFF};
    const Bytes bad = {0x00, 0x05, 0x11, 0x22, 0x33, 0x9B, 0xFF};
    const auto concat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
    };
    // A length below 2 leaves no room for the checksum. A length of 6 makes a record of 8 bytes,
    // one more than the 7 present. The 300 bytes of 0xFF add up to 0x12AD4, so only the low half
    // 0x2AD4 counts and the checksum is 0xD52C. An empty image passes because there is no record
    // to fail, so the load has to refuse emptiness by itself.
    const Case cases[] = {
        {"worked example", good, true},
        {"checksum off by one", bad, false},
        {"no data, zero checksum", {0x00, 0x02, 0x00, 0x00}, true},
        {"no data, nonzero checksum", {0x00, 0x02, 0x01, 0x00}, false},
        {"checksum bytes swapped", {0x00, 0x05, 0x11, 0x22, 0x33, 0xFF, 0x9A}, false},
        {"three records", concat(concat(good, {0x00, 0x02, 0x00, 0x00}), good), true},
        {"last record bad", concat(concat(good, good), bad), false},
        {"L is 1", {0x00, 0x01, 0x00, 0x00}, false},
        {"L is 0", {0x00, 0x00, 0x00, 0x00}, false},
        {"L of 1 after a good record", concat(good, {0x00, 0x01, 0x00}), false},
        {"record runs past the end", {0x00, 0x06, 0x11, 0x22, 0x33, 0x9A, 0xFF}, false},
        {"huge length, short image", {0xFF, 0xFF, 0x00, 0x00}, false},
        {"stray byte after a record", concat(good, {0x00}), false},
        {"single byte", {0x00}, false},
        {"sum wraps past 16 bits", sim::MakeRecord(Bytes(300, 0xFF)), true},
        {"largest record", sim::MakeRecord(Bytes(0xFFFF - 2, 0xA5)), true},
        {"empty image has no bad record", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckRecords(UpdateImage{c.bytes}), c.ok);
    }
}

// The record check's own diagnosis: which record, at which offset, how it fails, and the
// sum of one whose checksum does not hold.
TEST(DiagnoseRecords, NamesTheFirstRecordThatFails) {
    const std::vector<std::uint8_t> good = sim::MakeRecord({0x11, 0x22});  // 6 bytes
    // 257 bytes of 0xFF sum to 0xFFFF: the checksum is 0x0001, its high byte 0x00, and
    // without that last byte the rest still sums to 0.
    std::vector<std::uint8_t> cut = sim::MakeRecord(std::vector<std::uint8_t>(257, 0xFF));
    // Confirms the setup before the byte is dropped: were it not 0x00, the shortened record would
    // fail on its sum as well, and the case would no longer show that the length alone gives it
    // away.
    EXPECT_EQ(cut.back(), 0x00);
    cut.pop_back();
    // A sound record goes in front so that the broken one is the second, at offset 6, and the
    // reported number and offset are not just the values of a first record.
    const std::vector<std::uint8_t> sumHighByteMissing = [&] {
        std::vector<std::uint8_t> bytes = good;
        bytes.insert(bytes.end(), cut.begin(), cut.end());
        return bytes;
    }();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        RecordFault fault;
        // Counted from 1, while the offset is the record's first byte counted from 0.
        std::uint32_t record;
        std::uint32_t offset;
        // What data and checksum add up to in 16 bits, given for BadChecksum and 0 for the other
        // faults. In the last row 0x66 + 0xFF9B is 0x10001, which leaves 0x0001.
        std::uint16_t sum;
    };
    const auto join = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"sound", join(good, good), RecordFault::None, 0, 0, 0},
        {"a stray byte after one record", join(good, {0x00}), RecordFault::StrayByte, 2, 6, 0},
        {"a length below the checksum", join(good, {0x00, 0x01, 0xFF}), RecordFault::ShortLength, 2,
         6, 0},
        {"the sum's high byte 0x00 cut off", sumHighByteMissing, RecordFault::PastEnd, 2, 6, 0},
        {"a checksum one off",
         {0x00, 0x05, 0x11, 0x22, 0x33, 0x9B, 0xFF},
         RecordFault::BadChecksum,
         1,
         0,
         0x0001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordDiagnosis found = DiagnoseRecords(UpdateImage{c.bytes});
        EXPECT_EQ(found.fault, c.fault);
        // The yes-or-no check and the diagnosis must agree on each image, or a file could be
        // refused with no fault to name.
        EXPECT_EQ(CheckRecords(UpdateImage{c.bytes}), c.fault == RecordFault::None);
        // For a sound image only the fault is compared, so the zeros in that row are placeholders.
        if (c.fault != RecordFault::None) {
            EXPECT_EQ(found.record, c.record);
            EXPECT_EQ(found.offset, c.offset);
            EXPECT_EQ(found.sum, c.sum);
        }
    }
}

// A record cut short by exactly its last byte, where that byte (the checksum's high byte)
// would be 0x00: what lies past the end would make the sum hold, so only the length tells
// that the record is incomplete. The byte past the end is a zero the image's memory still
// holds, as a file read into a larger buffer leaves it.
TEST(CheckRecords, ARecordShortOfItsLastByteIsRefusedWhateverFollows) {
    // The short record has L = 3: one data byte and a checksum of two, 5 bytes in all, of which 4
    // remain after the cut. The second image puts a good record of 7 bytes before it, so the bound
    // must also hold away from offset 0.
    for (const Bytes& whole :
         {Bytes{0x00, 0x03, 0x00, 0x00, 0x00},
          Bytes{0x00, 0x05, 0x11, 0x22, 0x33, 0x9A, 0xFF, 0x00, 0x03, 0x00, 0x00, 0x00}}) {
        UpdateImage image{whole};
        // The whole image has to pass first, so that the refusal below can come only from the
        // missing byte.
        ASSERT_TRUE(CheckRecords(image));
        image.bytes.pop_back();  // the memory keeps its zero
        EXPECT_FALSE(CheckRecords(image));
    }
}

// The name must begin with the word, in upper or lower case; what follows is free, and an
// extension is not required.
TEST(FileNameFollowsRule, NeedsTheProductWordFirst) {
    struct Case {
        std::string_view name;
        bool ok;
    };
    // The view of 9 characters covers "Verdantho" while the s still lies behind it in memory. A
    // comparison that read on past the view's end would wrongly accept the name.
    const Case cases[] = {
        {"Verdanthos_sample.led", true},
        {"VERDANTHOS_v2.led", true},
        {"vErDaNtHoS", true},
        {"Verdanthos", true},
        {"myVerdanthos.led", false},
        {"Verdanth.led", false},
        {std::string_view("Verdanthos.led", 9), false},  // only the name's own chars count
        {"", false},
        {"Verdanth0s.led", false},
        {"Verdanthös.led", false},
        {" Verdanthos.led", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileNameFollowsRule(c.name), c.ok);
    }
}

// The texts are compared letter for letter, so a change of wording has to be made here too. Ok has
// nothing to report and gives an empty text.
TEST(LoadOutcomeMessage, GivesTheLoggedText) {
    EXPECT_EQ(LoadOutcomeMessage(LoadOutcome::NoFile), "Select the Update file First!");
    EXPECT_EQ(LoadOutcomeMessage(LoadOutcome::WrongFile), "Select the fix Update file!");
    EXPECT_EQ(LoadOutcomeMessage(LoadOutcome::BadRecord), "Error: The download file is error!");
    EXPECT_EQ(LoadOutcomeMessage(LoadOutcome::Ok), "");
}

class LoadUpdateFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& content) const {
        return dir_.Write(name, content);
    }
    // Opened as the session opens the chosen file.
    static LoadResult Load(const std::string& path, std::string_view fileName) {
        // The load gets a bare pointer, so the opened file is held in a local that lives until the
        // load has returned. A path that does not open as a regular file ends as NoFile.
        const platform::RegularFile opened = platform::OpenRegularFile(path);
        return LoadUpdateFile(opened.file.get(), fileName);
    }

    // The test framework makes a new fixture object for each test, so files written by one are not
    // there for the next.
    test::TempDir dir_;
};

// A missing file is reported before a wrong name, and a wrong name is enough to refuse content
// that is good in itself. Both kinds of bad content, text that does not decode and records that do
// not hold, end as the same BadRecord.
TEST_F(LoadUpdateFileTest, RefusesFilesInOrder) {
    // The numbers are whole record sizes, length and checksum included, so this image has 141
    // bytes.
    const std::string goodText = sim::ToUpdateText(sim::MakeImage({7, 130, 4}));
    const std::string badText = "00 05 11 22 33 9B FF\r\n";
    struct Case {
        const char* fileName;
        std::optional<std::string> content;  // nullopt: no file written
        LoadOutcome outcome;
    };
    const Case cases[] = {
        {"Verdanthos.led", std::nullopt, LoadOutcome::NoFile},
        {"other.led", std::nullopt, LoadOutcome::NoFile},  // missing file beats the wrong name
        {"other.led", goodText, LoadOutcome::WrongFile},
        {"myVerdanthos.led", goodText, LoadOutcome::WrongFile},
        {"Verdanthos_bad.led", badText, LoadOutcome::BadRecord},
        // No image at all would pass the handshake and report success with nothing written.
        {"Verdanthos_blank.led", " \r\n\t\r\n", LoadOutcome::BadRecord},
        {"Verdanthos_empty.led", "", LoadOutcome::BadRecord},
        {"Verdanthos_bom.led", "\xEF\xBB\xBF\r\n", LoadOutcome::BadRecord},
        {"Verdanthos_eof_only.led", "\x1A\r\n", LoadOutcome::BadRecord},
        {"Verdanthos_junk.led", "00 02 00 00 ;end", LoadOutcome::BadRecord},
        // Text after the records: a good first part is not written as if it were the whole.
        {"Verdanthos_comment.led", goodText + "; end of image\r\n", LoadOutcome::BadRecord},
        {"Verdanthos_prefix.led", goodText + "0x\r\n", LoadOutcome::BadRecord},
        {"Verdanthos_nul_mid.led", "00 02" + std::string(1, '\0') + " 00 00",
         LoadOutcome::BadRecord},
        {"Verdanthos_eof_mid.led", goodText + "\x1A" + goodText, LoadOutcome::BadRecord},
        {"Verdanthos_short.led", "00 05 11 22 33 9A", LoadOutcome::BadRecord},
        {"Verdanthos_l1.led", "00 01 00 00", LoadOutcome::BadRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        // Without content only the path is formed and nothing is created, which makes the file a
        // missing one.
        const std::string path =
            c.content ? Write(c.fileName, *c.content) : (dir_.path() / c.fileName).string();
        const LoadResult result = Load(path, c.fileName);
        EXPECT_EQ(result.outcome, c.outcome);
        // A refused file leaves no bytes behind, not even those of the good records before the
        // fault, so a caller cannot go on with part of an image.
        EXPECT_EQ(result.image.n(), 0u);
    }
}

TEST_F(LoadUpdateFileTest, RefusesMoreValuesThanTheImageHolds) {
    // The image fills the capacity exactly, built from the largest records there are, 0xFFFF + 2
    // bytes each. Its text ends with a line break, so the 00 added below is a value of its own.
    const std::string fits = sim::ToUpdateText(sim::MakeImageOfSize(kImageCapacity, 0xFFFF + 2));
    EXPECT_EQ(Load(Write("Verdanthos_full.led", fits), "Verdanthos_full.led").outcome,
              LoadOutcome::Ok);
    // One value more refuses the whole file rather than cutting it short.
    const std::string over = fits + "00";
    EXPECT_EQ(Load(Write("Verdanthos_over.led", over), "Verdanthos_over.led").outcome,
              LoadOutcome::BadRecord);
}

#ifndef _WIN32
// FIFOs and /dev are POSIX things.
TEST_F(LoadUpdateFileTest, OnlyARegularFileIsRead) {
    const auto at = [&](const char* name) { return dir_.path() / name; };
    ASSERT_TRUE(test::MakeFifo(at("Verdanthos.led")));
    std::filesystem::create_directory(at("Verdanthos_dir.led"));
    std::filesystem::create_directory(at("firmware"));
    std::filesystem::create_symlink("/dev/zero", at("Verdanthos_zero.led"));
    const std::string good = sim::ToUpdateText(sim::MakeImage({7, 130, 4}));
    std::filesystem::create_symlink(Write("target.txt", good), at("Verdanthos_link.led"));
    struct Case {
        const char* fileName;
        LoadOutcome outcome;
    };
    const Case cases[] = {
        {"Verdanthos.led", LoadOutcome::NoFile},  // a FIFO without a writer
        {"Verdanthos_dir.led", LoadOutcome::NoFile},
        {"firmware", LoadOutcome::NoFile},  // a directory beats the wrong name too
        {"Verdanthos_zero.led", LoadOutcome::NoFile},
        {"Verdanthos_link.led", LoadOutcome::Ok},  // a link to a regular file is that file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const std::string path = at(c.fileName).string();
        const std::string name = c.fileName;
        // The load runs under a limit of 20 s, with a second function that can release a reader
        // stuck on the FIFO. Both take copies of the strings, so neither depends on the variables
        // of this turn of the loop.
        const auto result = test::RunBounded([path, name] { return Load(path, name); }, 20s,
                                             [path] { test::ReleaseFifoReader(path); });
        // No result means the limit passed first. The test has to stop here, because the next line
        // looks inside the result.
        ASSERT_TRUE(result.has_value()) << "still reading";
        EXPECT_EQ(result->outcome, c.outcome);
    }
}
#endif

// The stream is looked at before the name: other.led would otherwise be refused as WrongFile.
TEST(LoadUpdateFile, NoStreamIsNoFileWhateverTheName) {
    EXPECT_EQ(LoadUpdateFile(nullptr, "Verdanthos.led").outcome, LoadOutcome::NoFile);
    EXPECT_EQ(LoadUpdateFile(nullptr, "other.led").outcome, LoadOutcome::NoFile);
}

#ifndef _WIN32
// fopencookie is glibc's.
// The same text over and over, for as long as anyone reads; counts what it handed out.
class EndlessText {
public:
    // The stream is given this object's address, so the object must stay where it is for as long
    // as the stream is open. The unit must not be empty, since its size is the divisor that picks
    // each byte.
    explicit EndlessText(std::string unit) : unit_(std::move(unit)) {
        cookie_io_functions_t io{};
        // The lambda captures nothing because the C library takes a plain function pointer; the
        // object comes back through the cookie.
        io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
            auto& self = *static_cast<EndlessText*>(cookie);
            for (std::size_t i = 0; i < size; ++i) {
                // Counting from what was served before keeps the text in step across reads. After
                // 6 bytes of "0A1B" the next read starts at index 2, the 1.
                buffer[i] = self.unit_[(self.served_ + i) % self.unit_.size()];
            }
            self.served_ += size;
            // The buffer is filled each time and the end of the file is never signalled, so only
            // the reader's own decision to stop ends the reading.
            return static_cast<ssize_t>(size);
        };
        stream_ = fopencookie(this, "rb", io);
    }
    ~EndlessText() {
        // The stream is null when it could not be created, and closing a null stream is not
        // allowed.
        if (stream_ != nullptr) {
            std::fclose(stream_);
        }
    }
    // A copy would close the same stream a second time, and the stream would still point to the
    // first object. Deleting the copy also leaves the class without a move.
    EndlessText(const EndlessText&) = delete;
    EndlessText& operator=(const EndlessText&) = delete;

    // The stream still belongs to this object, which closes it; a user must not.
    std::FILE* stream() const { return stream_; }
    // Counts what the stream has fetched, which can be more than the reader has taken out of the
    // stream's buffer.
    std::size_t served() const { return served_; }

private:
    std::string unit_;
    std::size_t served_ = 0;
    std::FILE* stream_ = nullptr;
};

// The source has no end, so a load that first read everything would not return. A bound on the
// bytes served shows that it stopped soon after the outcome was settled.
TEST(LoadUpdateFile, ReadingEndsAtTheFirstValueThatRefusesTheFile) {
    struct Case {
        const char* name;
        std::string unit;
        std::size_t needed;  // text that decides the outcome
    };
    // The text needed is the characters of one value times one value more than fits: 3 for "00 "
    // and 2 for "0A1B", whose four characters are two values. Junk is settled by its first
    // character, and padding by the first byte past the longest tail.
    const Case cases[] = {
        {"values, one per blank", "00 ", (kImageCapacity + 1) * 3},
        {"values without separators", "0A1B", (kImageCapacity + 1) * 2},
        {"junk", "zz", 1},
        // NUL padding is taken after the last record, but only so much of it.
        {"NUL bytes, as a device gives them", std::string(1, '\0'), kLongestTail + 1},
    };
    // What is read past the deciding text: the piece it came in and the stream's buffer.
    constexpr std::size_t kReadAhead = 64 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndlessText source(c.unit);
        // A null stream would be answered with NoFile, which would look like a wrong outcome of
        // the load instead of a failed setup.
        ASSERT_NE(source.stream(), nullptr);
        const auto result = LoadUpdateFile(source.stream(), "Verdanthos.led");
        EXPECT_EQ(result.outcome, LoadOutcome::BadRecord);
        EXPECT_EQ(result.image.n(), 0u);
        EXPECT_LE(source.served(), c.needed + kReadAhead);
    }
}
#endif

// The same image is written with different line lengths, behind a byte-order mark, and with an end
// mark or NUL padding after it. None of that may show in the bytes that come out.
TEST_F(LoadUpdateFileTest, GivesTheBuiltImage) {
    const Bytes built = sim::MakeImage({130, 4, 62, 63, 125, 300}, 42);
    struct Case {
        const char* fileName;
        std::string text;
    };
    const Case cases[] = {
        {"Verdanthos.led", sim::ToUpdateText(built)},
        {"VERDANTHOS_v2.led", sim::ToUpdateText(built, 1)},
        {"verdanthos_bom.led", kBom + sim::ToUpdateText(built, 16)},
        {"Verdanthos_dos.led", sim::ToUpdateText(built) + "\x1A"},
        {"Verdanthos_padded.led", sim::ToUpdateText(built, 8) + std::string(3000, '\0') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        // The name given is what the rule sees; the path may be anything.
        const LoadResult result = Load(Write("on_disk.txt", c.text), c.fileName);
        EXPECT_EQ(result.outcome, LoadOutcome::Ok);
        EXPECT_EQ(result.image.bytes, built);
    }
}

TEST(UpdateFileBuilder, RecordMatchesTheWorkedExample) {
    // The builder is given the data alone and adds the rest: the length is 3 + 2 = 5, and the
    // checksum 0xFF9A is written low byte first.
    EXPECT_EQ(sim::MakeRecord({0x11, 0x22, 0x33}),
              (Bytes{0x00, 0x05, 0x11, 0x22, 0x33, 0x9A, 0xFF}));
    EXPECT_EQ(sim::MakeRecord({}), (Bytes{0x00, 0x02, 0x00, 0x00}));
    // Four bytes a line puts the 7 bytes on two lines. The digits are upper case without
    // separators, and the last line ends with a line break as well.
    EXPECT_EQ(sim::ToUpdateText(sim::MakeRecord({0x11, 0x22, 0x33}), 4), "00051122\r\n339AFF\r\n");
}

// Builder and decoder are checked against each other, and the records are then measured from their
// own length bytes, so a wrong split shows even where the bytes survive the trip.
TEST(UpdateFileBuilder, ImagesRoundTripThroughText) {
    struct Case {
        const char* name;
        Bytes image;
        std::vector<std::uint32_t> sizes;
        unsigned bytesPerLine;
    };
    // The smallest record has 4 bytes, so a shorter tail borrows from the records before it. 262
    // in steps of 130 leaves 2, and the record before gives up two: 130, 128, 4. 13 in steps of 5
    // leaves 3 and borrows one: 5, 4, 4. 16 in steps of 5 leaves 1, and each of the three records
    // gives one: 4, 4, 4, 4.
    const Case cases[] = {
        {"mixed sizes",
         sim::MakeImage({4, 62, 63, 64, 124, 125, 130}, 3),
         {4, 62, 63, 64, 124, 125, 130},
         32},
        {"even split", sim::MakeImageOfSize(520, 130, 5), {130, 130, 130, 130}, 7},
        {"short tail", sim::MakeImageOfSize(4096, 130, 9),
         [] {
             // 31 records of 130 make 4030 bytes, and the 66 left of 4096 are enough for a record,
             // so nothing is borrowed.
             std::vector<std::uint32_t> s(31, 130);
             s.push_back(66);
             return s;
         }(),
         1},
        {"tail of 2 borrows", sim::MakeImageOfSize(262, 130, 1), {130, 128, 4}, 16},
        {"tail of 3 borrows one", sim::MakeImageOfSize(13, 5, 1), {5, 4, 4}, 32},
        {"tail of 1 borrows from all", sim::MakeImageOfSize(16, 5, 1), {4, 4, 4, 4}, 32},
        {"single minimal record", sim::MakeImageOfSize(4, 130, 1), {4}, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult decoded = DecodeUpdateText(sim::ToUpdateText(c.image, c.bytesPerLine));
        ASSERT_EQ(decoded.status, DecodeStatus::Ok);
        EXPECT_EQ(decoded.bytes, c.image);
        const UpdateImage image{decoded.bytes};
        EXPECT_TRUE(CheckRecords(image));
        EXPECT_EQ(RecordSizes(image), c.sizes);
    }
}

// The last argument is the seed. The same seed gives the same bytes on every run, so a failure can
// be repeated, and another seed changes the data while the record sizes stay as they were.
TEST(UpdateFileBuilder, PatternFollowsTheSeed) {
    EXPECT_EQ(sim::MakeImage({130, 64}, 7), sim::MakeImage({130, 64}, 7));
    EXPECT_NE(sim::MakeImage({130, 64}, 7), sim::MakeImage({130, 64}, 8));
}

// Each shape lies just outside what a record can be. 3 is one below the smallest record, and
// 0xFFFF + 3 is one above the largest. Data of 0xFFFF - 1 bytes plus the checksum's two makes
// 0x10000, which no longer fits the 16-bit length.
TEST(UpdateFileBuilder, RefusesImpossibleShapes) {
    EXPECT_THROW(sim::MakeImage({3}), std::invalid_argument);
    EXPECT_THROW(sim::MakeImage({0xFFFF + 3}), std::invalid_argument);
    EXPECT_THROW(sim::MakeImageOfSize(6, 5), std::invalid_argument);  // one too big, two too few
    EXPECT_THROW(sim::MakeImageOfSize(3, 130), std::invalid_argument);
    EXPECT_THROW(sim::MakeRecord(Bytes(0xFFFF - 1)), std::invalid_argument);
}

}  // namespace
}  // namespace verdanthos
