#include "update/report_frame.h"
#include "update/messages.h"

#include <algorithm>

namespace verdanthos {
namespace {

// 0x5A 0xA5 followed by the text, without a terminating zero.
template <std::size_t N>
constexpr std::array<std::uint8_t, N + 1> Tagged(const char (&text)[N]) {
    std::array<std::uint8_t, N + 1> out{};
    out[0] = 0x5A;
    out[1] = 0xA5;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        out[i + 2] = static_cast<std::uint8_t>(text[i]);
    }
    return out;
}

constexpr auto kVersionQuery = Tagged("Verdanthos_GETVER");
constexpr auto kEnterUpdate = Tagged("Verdanthos Update");
constexpr auto kRestartRequired = Tagged("Verdanthos_Reset");
constexpr auto kLoaderReady = Tagged("Verdanthos_Update");

static_assert(kVersionQuery.size() == 19 && kEnterUpdate.size() == 19);
static_assert(kRestartRequired.size() == 18 && kLoaderReady.size() == 19);

}  // namespace

Report BuildReportFrame(std::span<const std::uint8_t> payload, bool dataFrame) {
    Report report{};
    // A longer payload is cut to 62 bytes without notice, which keeps the end marker at index 64
    // or lower, inside the report.
    const std::size_t c = std::min(payload.size(), kMaxPayload);
    report[1] = dataFrame ? kFrameData : kFrameCommand;
    std::copy_n(payload.begin(), c, report.begin() + 2);
    report[2 + c] = kFrameEnd;
    return report;
}

std::span<const std::uint8_t> VersionQueryPayload() {
    return kVersionQuery;
}
std::span<const std::uint8_t> EnterUpdatePayload() {
    return kEnterUpdate;
}
std::span<const std::uint8_t> RestartRequiredAnswer() {
    return kRestartRequired;
}
std::span<const std::uint8_t> LoaderReadyAnswer() {
    return kLoaderReady;
}

namespace {

constexpr StatusRow kStatusRows[] = {
    {kStatusCrcError, msg::kStatusChecksum, "the record's CRC did not hold when it arrived"},
    {kStatusDamaged, msg::kStatusDamaged, "the record arrived damaged"},
    {kStatusDamaged2, msg::kStatusDamaged, "the record arrived damaged"},
    {kStatusVerifyError, msg::kStatusVerify, "the flash did not read back as written"},
    {kStatusEraseError, msg::kStatusErase, "the flash could not be erased"},
};

}  // namespace

std::span<const StatusRow> StatusTable() {
    return kStatusRows;
}

const StatusRow* StatusRowOf(std::uint8_t status) {
    for (const StatusRow& row : kStatusRows) {
        if (row.status == status) {
            return &row;
        }
    }
    return nullptr;
}

std::string_view RejectionMessage(std::uint8_t status) {
    const StatusRow* row = StatusRowOf(status);
    return row != nullptr ? row->logMessage : std::string_view();
}

}  // namespace verdanthos
