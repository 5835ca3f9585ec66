// Linux: hidraw nodes found and watched with libudev.
#include <system_error>

#include "bus/hidraw/hidraw_bus.h"
#include "bus/platform_bus.h"

namespace verdanthos::link {

std::unique_ptr<HidBus> MakePlatformBus(const PlatformBusOptions& /*options*/, std::string& error) {
    try {
        return std::make_unique<HidrawBus>();
    } catch (const std::system_error& e) {
        error = std::string("cannot watch the HID devices: ") + e.what();
        return nullptr;
    }
}

}  // namespace verdanthos::link
