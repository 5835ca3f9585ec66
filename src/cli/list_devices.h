// --list: the matching interfaces, one line each with its identity, its node, its serial,
// whether it may be opened and the version its module answers.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "bus/hid_bus.h"

namespace verdanthos::cli {

// What a listed interface that may not be opened for lack of rights says.
// Followed by the backend's hint, when it has one.
inline constexpr const char* kListPermissionDenied = "permission denied";

struct ListRequest {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string pin;    // only the one named (identity, node or serial:), when not empty
    bool json = false;  // one JSON object per interface instead of a line
};

// Lists the interfaces with the identifiers; each one that opens is asked its version as
// the start-up scan asks it, and one whose answer names its loader is said to wait there.
// Says so on err when there is none. Gives the exit code.
int ListDevices(link::HidBus& bus, const ListRequest& request, std::ostream& out,
                std::ostream& err);

}  // namespace verdanthos::cli
