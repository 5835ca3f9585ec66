#include "cli/list_devices.h"

#include "cli/exit_codes.h"
#include "update/log_format.h"

namespace verdanthos::cli {

int ListDevices(link::HidBus& bus, std::uint16_t vid, std::uint16_t pid, std::ostream& out,
                std::ostream& /*err*/) {
    int found = 0;
    for (const auto& info : bus.Enumerate()) {
        if (info.vendorId == vid && info.productId == pid) {
            out << info.path << "  " << FormatNumber(info.vendorId, 16) << ":"
                << FormatNumber(info.productId, 16) << "  " << info.identity << "\n";
            ++found;
        }
    }
    return found > 0 ? kExitOk : kExitNoDevice;
}

}  // namespace verdanthos::cli
