// Windows: SetupAPI, the HID library and device-interface notices.
#include "bus/platform_bus.h"
#include "bus/win32/win32_bus.h"

namespace verdanthos::link {

std::unique_ptr<HidBus> MakePlatformBus(const PlatformBusOptions& /*options*/,
                                        std::string& /*error*/) {
    return std::make_unique<Win32HidBus>();
}

}  // namespace verdanthos::link
