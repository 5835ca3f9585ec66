// The module's answer to the version query, asked on its own: the start-up scan's open,
// claim and question, without a session, an update or a log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bus/hid_bus.h"
#include "update/update_events.h"

namespace verdanthos::session {

// Scans for the interface at node (identity, node or "serial:" and its serial) as the
// start-up scan does and gives what its module answered; nothing when it could not be
// opened or gave no answer in time.
std::optional<VersionAnswer> AskVersion(link::HidBus& bus, std::uint16_t vendorId,
                                        std::uint16_t productId, const std::string& node);

}  // namespace verdanthos::session
