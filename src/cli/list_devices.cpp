#include "cli/list_devices.h"

#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
#include "link/device_connection.h"
#include "platform/platform.h"
#include "update/log_format.h"

namespace verdanthos::cli {
namespace {

std::string Openable(link::HidBus& bus, const std::string& node) {
    const link::OpenCheck check = bus.CheckOpen(node);
    if (check.opens) {
        return "can be opened";
    }
    if (platform::IsAccessDenied(check.osError)) {
        return kListPermissionDenied;
    }
    return "cannot be opened: " +
           (check.detail.empty() ? std::string("unknown error") : check.detail);
}

}  // namespace

int ListDevices(link::HidBus& bus, std::uint16_t vid, std::uint16_t pid, const std::string& pin,
                std::ostream& out, std::ostream& err) {
    const std::string id = FormatNumber(vid, 16) + ":" + FormatNumber(pid, 16);
    int found = 0;
    for (const auto& info : bus.Enumerate()) {
        if (info.vendorId != vid || info.productId != pid) {
            continue;
        }
        if (!pin.empty() && !link::NamesInterface(pin, info)) {
            continue;
        }
        out << info.identity << "  " << info.path << "  " << id << "  " << Openable(bus, info.path)
            << "\n";
        ++found;
    }
    if (found == 0) {
        err << msg::kNoModuleFound << id << (pin.empty() ? std::string() : " at " + pin)
            << " found\n";
        return kExitNoDevice;
    }
    return kExitOk;
}

}  // namespace verdanthos::cli
