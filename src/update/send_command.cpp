#include "update/send_command.h"

namespace verdanthos {
namespace {

// How long a resync may wait for a device that keeps sending, in reply deadlines.
constexpr int kQuietWindowsAtMost = 20;

}  // namespace

bool SendCommand(LinkPort& link, ReportWriter& writer, std::span<const std::uint8_t> payload,
                 bool dataFrame) {
    ExchangeStep& step = link.Step();
    // A report between exchanges, or an exchange out of step, may mean a reply is still on
    // its way: let the link fall quiet first, so that nothing old passes for this answer.
    if (step.NeedsQuiet(link.ReportCount())) {
        const auto quiet = link.ReplyDeadline();
        const bool fellQuiet = link.WaitForQuiet(quiet, link.Now() + kQuietWindowsAtMost * quiet);
        step.Resynced(fellQuiet, link.ReportCount());
    }

    const auto sent = link.Now();
    const auto deadline = sent + link.ReplyDeadline();
    const std::uint64_t before = link.ReportCount();
    link.ClearReceived();
    Report& tx = link.TxReport();
    tx = BuildReportFrame(payload, dataFrame);
    writer.WriteReport(tx);
    const bool answered = link.WaitForReply(deadline);

    step.Ended(answered, before, link.ReportCount(), link.Now() - sent);
    return answered;
}

}  // namespace verdanthos
