// --list: the matching interfaces, one line each with its identity, its node and whether
// it may be opened.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "link/hid_bus.h"

namespace verdanthos::cli {

// What a listed interface that may not be opened for lack of rights says.
inline constexpr const char* kListPermissionDenied = "permission denied: see the udev rule";

// Lists the interfaces with the identifiers (only the one named, when pin is not empty:
// an identity or a node); says so on err when there is none. Gives the exit code.
int ListDevices(link::HidBus& bus, std::uint16_t vid, std::uint16_t pid, const std::string& pin,
                std::ostream& out, std::ostream& err);

}  // namespace verdanthos::cli
