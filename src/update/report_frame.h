// The 65-byte HID reports exchanged with the module, the commands and their answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace verdanthos {

inline constexpr std::size_t kReportSize = 65;  // report ID byte + 64 data bytes
inline constexpr std::size_t kMaxPayload = 62;

using Report = std::array<std::uint8_t, kReportSize>;

inline constexpr std::uint8_t kFrameCommand = 0xF0;
inline constexpr std::uint8_t kFrameData = 0xF1;
inline constexpr std::uint8_t kFrameEnd = 0xF7;

// Offsets in an input report.
inline constexpr std::size_t kEchoOffset = 2;
inline constexpr std::size_t kStatusOffset = 4;

// Output report: ID 0, frame kind, payload, end marker, zeros.
Report BuildReportFrame(std::span<const std::uint8_t> payload, bool dataFrame);

// Command payloads (0x5A 0xA5 then ASCII text) and the expected answers to "enter update".
std::span<const std::uint8_t> VersionQueryPayload();
std::span<const std::uint8_t> EnterUpdatePayload();
std::span<const std::uint8_t> RestartRequiredAnswer();  // 18 bytes
std::span<const std::uint8_t> LoaderReadyAnswer();      // 19 bytes

// Status codes in input byte 4 after a data frame.
inline constexpr std::uint8_t kStatusAccepted = 0x1A;
inline constexpr std::uint8_t kStatusCrcError = 0x20;
inline constexpr std::uint8_t kStatusDamaged = 0x21;
inline constexpr std::uint8_t kStatusDamaged2 = 0x22;
inline constexpr std::uint8_t kStatusVerifyError = 0x24;
inline constexpr std::uint8_t kStatusEraseError = 0x25;
inline constexpr std::uint8_t kStatusComplete = 0x77;

// The message logged for a rejecting status; empty when the status names no reason.
std::string_view RejectionMessage(std::uint8_t status);

// One row per status byte a module refuses a record with: everything said about it,
// written here once.
struct StatusRow {
    std::uint8_t status;
    std::string_view logMessage;  // the log's line (msg::kStatus...)
    std::string_view meaning;     // the cause in plain words, for the advice
};
std::span<const StatusRow> StatusTable();
// The row of a status byte; null for one no row names.
const StatusRow* StatusRowOf(std::uint8_t status);

}  // namespace verdanthos
