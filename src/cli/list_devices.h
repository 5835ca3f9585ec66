// --list: the matching devices on the bus.
#pragma once

#include <cstdint>
#include <ostream>

#include "link/hid_bus.h"

namespace verdanthos::cli {

// One line per matching interface on out; gives the exit code.
int ListDevices(link::HidBus& bus, std::uint16_t vid, std::uint16_t pid, std::ostream& out,
                std::ostream& err);

}  // namespace verdanthos::cli
