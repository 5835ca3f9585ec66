// A platform without a hardware backend: only the simulated module is there.
#include "bus/platform_bus.h"

namespace verdanthos::link {

std::unique_ptr<HidBus> MakePlatformBus(const PlatformBusOptions& /*options*/, std::string& error) {
    error = "no hardware backend on this platform; try --simulate";
    return nullptr;
}

}  // namespace verdanthos::link
