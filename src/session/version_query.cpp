#include "session/version_query.h"

#include "link/device_connection.h"
#include "link/identifier_source.h"
#include "link/link_state.h"
#include "link/report_transport.h"

namespace verdanthos::session {
namespace {

class Unlogged : public LogSink {
public:
    void AppendLog(std::string_view, int, int) override {}
};

class Answer : public UpdateObserver {
public:
    void OnEvent(const UpdateEvent& event) override {
        if (const auto* answer = std::get_if<VersionAnswer>(&event)) {
            answer_ = *answer;
        }
    }
    std::optional<VersionAnswer> answer_;
};

}  // namespace

std::optional<VersionAnswer> AskVersion(link::HidBus& bus, std::uint16_t vendorId,
                                        std::uint16_t productId, const std::string& node) {
    Unlogged log;
    Answer answer;
    link::FixedIdentifiers ids({vendorId, productId, 0x100});
    link::LinkState link;
    link::ReportTransport transport(link, log);
    link::DeviceConnection connection(bus, link, transport, log, ids);
    connection.observer = &answer;
    connection.PinTo(node);
    transport.Start();
    connection.ScanForDevice();
    connection.CloseDevice();
    return answer.answer_;
}

}  // namespace verdanthos::session
