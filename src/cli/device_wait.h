// Waiting, bounded, for a matching device to appear on the bus.
#pragma once

#include <chrono>
#include <cstdint>

#include "link/hid_bus.h"

namespace verdanthos::cli {

// True as soon as a device with the identifiers is on the bus; false when the timeout
// passed first.
bool WaitForDevice(link::HidBus& bus, std::uint16_t vid, std::uint16_t pid,
                   std::chrono::milliseconds timeout);

}  // namespace verdanthos::cli
