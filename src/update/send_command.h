// One send-and-wait exchange with the device.
#pragma once

#include <cstdint>
#include <span>

#include "update/ports.h"

namespace verdanthos {

// Frames the payload (at most 62 bytes) as a command (dataFrame false) or data frame,
// writes it and waits for the reply. True when, within the deadline, no write was in
// flight and a report had arrived since the call began; the reply stays in the link
// for the caller. link.Step().inStep then tells whether that reply can be trusted to
// answer this frame; after an exchange that was not, the next call first waits until the
// link has been quiet for a reply deadline, discarding what comes.
bool SendCommand(LinkPort& link, ReportWriter& writer, std::span<const std::uint8_t> payload,
                 bool dataFrame);

}  // namespace verdanthos
