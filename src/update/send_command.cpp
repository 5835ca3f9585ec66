#include "update/send_command.h"

namespace verdanthos {

bool SendCommand(LinkPort& link, ReportWriter& writer, std::span<const std::uint8_t> payload,
                 bool dataFrame) {
    const auto deadline = LinkPort::Clock::now() + link.ReplyDeadline();
    link.ClearReceived();
    Report& tx = link.TxReport();
    tx = BuildReportFrame(payload, dataFrame);
    writer.WriteReport(tx);
    return link.WaitForReply(deadline);
}

}  // namespace verdanthos
