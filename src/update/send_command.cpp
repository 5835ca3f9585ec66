#include "update/send_command.h"

#include <algorithm>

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
    if (!step.inStep || link.ReportCount() != step.settledReports) {
        step.everOutOfStep = true;
        const auto quiet = link.ReplyDeadline();
        step.inStep = link.WaitForQuiet(quiet, link.Now() + kQuietWindowsAtMost * quiet);
        step.settledReports = link.ReportCount();
    }

    const auto sent = link.Now();
    const auto deadline = sent + link.ReplyDeadline();
    const std::uint64_t before = link.ReportCount();
    link.ClearReceived();
    Report& tx = link.TxReport();
    tx = BuildReportFrame(payload, dataFrame);
    writer.WriteReport(tx);
    const bool answered = link.WaitForReply(deadline);

    // Trusted only when exactly this one report answered the frame and none came unasked.
    const std::uint64_t after = link.ReportCount();
    step.inStep = step.inStep && answered && before == step.settledReports && after - before == 1;
    step.everOutOfStep = step.everOutOfStep || !step.inStep;
    if (step.inStep) {
        step.slowestReply = std::max(step.slowestReply, link.Now() - sent);
    }
    step.settledReports = after;
    return answered;
}

}  // namespace verdanthos
