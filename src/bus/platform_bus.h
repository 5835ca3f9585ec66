// The hardware backend of the platform the program was built for, made by one factory.
// Each OS has its own source file (hidraw on Linux, win32 on Windows), chosen by CMake,
// so no front-end knows which backends exist.
#pragma once

#include <memory>
#include <string>

#include "bus/hid_bus.h"

namespace verdanthos::link {

struct PlatformBusOptions {};

// The bus over the real devices; null, with the reason in error, when this platform has
// no backend or it cannot start.
std::unique_ptr<HidBus> MakePlatformBus(const PlatformBusOptions& options, std::string& error);

}  // namespace verdanthos::link
