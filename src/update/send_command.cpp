#include "update/send_command.h"

namespace verdanthos {

bool SendCommand(LinkState& link, ReportWriter& writer, std::span<const std::uint8_t> payload,
                 bool dataFrame) {
    const auto deadline = LinkState::Clock::now() + link.replyDeadline;
    link.ClearReceived();
    link.g_txReport = BuildReportFrame(payload, dataFrame);
    writer.WriteReport(link.g_txReport);
    return link.WaitForReply(deadline);
}

}  // namespace verdanthos
