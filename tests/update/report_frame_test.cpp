/*
 * Pins down the 65-byte report byte by byte: a leading zero, a kind byte, the payload, an end
 * marker F7 and zeros up to the end. The flag given to BuildReportFrame selects the kind, F0 for
 * commands and F1 for data. The command and answer texts are checked apart from the framing, and a
 * last table maps status bytes to the messages shown for them.
 */
#include "update/report_frame.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace verdanthos {
namespace {

TEST(ReportFrame, VersionQueryIsExactBytes) {
    const Report r = BuildReportFrame(VersionQueryPayload(), false);
    std::vector<std::uint8_t> expected{0x00, 0xF0, 0x5A, 0xA5};
    for (char ch : std::string("Verdanthos_GETVER")) {
        expected.push_back(static_cast<std::uint8_t>(ch));
    }
    expected.push_back(0xF7);
    expected.resize(65, 0x00);  // 43 zero bytes up to byte 64
    EXPECT_EQ(std::vector<std::uint8_t>(r.begin(), r.end()), expected);
}

TEST(ReportFrame, CommandTextsAndAnswers) {
    // Checks the two lead bytes and returns the text behind them; the span must hold at least two
    // bytes.
    auto text = [](std::span<const std::uint8_t> s) {
        EXPECT_EQ(s[0], 0x5A);
        EXPECT_EQ(s[1], 0xA5);
        return std::string(s.begin() + 2, s.end());
    };
    EXPECT_EQ(text(VersionQueryPayload()), "Verdanthos_GETVER");
    EXPECT_EQ(text(EnterUpdatePayload()), "Verdanthos Update");
    EXPECT_EQ(text(RestartRequiredAnswer()), "Verdanthos_Reset");
    EXPECT_EQ(text(LoaderReadyAnswer()), "Verdanthos_Update");
}

// Data frames: kind F1, payload copied unescaped, F7 right after it, zeros behind.
TEST(ReportFrame, DataFramesOfEveryEdgeLength) {
    // With 0 bytes the F7 sits at index 2. With 62, the most that fits, it takes index 64 and no
    // zeros follow.
    for (std::size_t c :
         {std::size_t{0}, std::size_t{5}, std::size_t{19}, std::size_t{61}, std::size_t{62}}) {
        SCOPED_TRACE(c);
        std::vector<std::uint8_t> payload(c);
        // Marker bytes inside the payload must pass through untouched.
        for (std::size_t i = 0; i < c; ++i) {
            // Index 0 gives F7 and index 1 gives F1, the end marker and the data kind; index 16
            // wraps to 00, which looks like padding.
            payload[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0xF7 : 0xF0 + i);
        }
        const Report r = BuildReportFrame(payload, true);
        EXPECT_EQ(r[0], 0x00);
        EXPECT_EQ(r[1], 0xF1);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), r.begin() + 2));
        EXPECT_EQ(r[2 + c], 0xF7);
        for (std::size_t i = 3 + c; i < 65; ++i) {
            EXPECT_EQ(r[i], 0x00) << "byte " << i;
        }
    }
}

TEST(ReportFrame, RejectionMessages) {
    struct Case {
        std::uint8_t status;
        std::string message;
    };
    // The last three statuses have no message and must give an empty string, even 0x23 amid known
    // ones.
    const Case cases[] = {
        {0x20, "Error: The CRC of the download file is error!"},
        {0x21, "Error: The download file has been damaged!"},
        {0x22, "Error: The download file has been damaged!"},
        {0x24, "Error: The download file verifies error!"},
        {0x25, "Error: The device erases error!"},
        {0x1A, ""},
        {0x77, ""},
        {0x23, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RejectionMessage(c.status), c.message) << int{c.status};
    }
}

}  // namespace
}  // namespace verdanthos
