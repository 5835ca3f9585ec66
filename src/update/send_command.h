// One send-and-wait exchange with the device.
#pragma once

#include <cstdint>
#include <span>

#include "update/ports.h"

namespace verdanthos {

// Frames the payload (at most 62 bytes) as a command (dataFrame false) or data frame,
// writes it and waits for the reply. True when, within the deadline, no write was in
// flight and a report had arrived since the call began; the reply stays in the link
// for the caller. link.Step().InStep() then tells whether that reply can be trusted to
// answer this frame; after an exchange that was not, the next call first waits until the
// link has been quiet for a reply deadline, discarding what comes.
//
// The deadline is a clock reading: link.ReplyDeadline() (250 ms) after the moment the
// frame is handed to the writer, the writer's own time included. A reply counted with the
// write done by the time the wait last looks, which is at the deadline or, when the thread
// wakes late, just after it, is taken however close to the deadline it came; one counted
// later is not: the call gives false, the exchange is out of step and the reply, still in
// the link, is discarded by the next call's wait for quiet. A write still in flight at the
// deadline gives false, even with its reply long in. (A count of 250 sleeps of 1 ms would
// end later than 250 ms by every sleep's lateness and miss a reply counted during its last
// sleep; the clock's deadline is the nominal limit itself.)
bool SendCommand(LinkPort& link, ReportWriter& writer, std::span<const std::uint8_t> payload,
                 bool dataFrame);

}  // namespace verdanthos
