/*
 * Walks the bus once and prints a line for each interface with the given vendor and product ids,
 * narrowed by pin unless it is empty. Each line ends with the result of a trial open. Matches go
 * to out; finding none is said on err and gives kExitNoDevice.
 */
#include "cli/module_list.h"

#include "cli/cli_app.h"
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
    // Comes before the general case, so a refused permission gets its own message and the bus's
    // detail is dropped.
    if (platform::IsAccessDenied(check.osError)) {
        return kListPermissionDenied;
    }
    return "cannot be opened: " +
           (check.detail.empty() ? std::string("unknown error") : check.detail);
}

}  // namespace

int ListModules(link::HidBus& bus, std::uint16_t vendorId, std::uint16_t productId,
                const std::string& pin, std::ostream& out, std::ostream& err) {
    int found = 0;
    for (const auto& info : bus.Enumerate()) {
        if (info.vendorId != vendorId || info.productId != productId) {
            continue;
        }
        if (!pin.empty() && !link::NamesInterface(pin, info)) {
            continue;
        }
        out << info.identity << "  " << info.path << "  " << FormatNumber(vendorId, 16) << ":"
            << FormatNumber(productId, 16) << "  " << Openable(bus, info.path) << "\n";
        // Counts an interface that cannot be opened too: it is present, so the listing still gives
        // kExitOk.
        ++found;
    }
    if (found == 0) {
        err << "no module " << FormatNumber(vendorId, 16) << ":" << FormatNumber(productId, 16)
            << (pin.empty() ? std::string() : " at " + pin) << " found\n";
        return kExitNoDevice;
    }
    return kExitOk;
}

}  // namespace verdanthos::cli
