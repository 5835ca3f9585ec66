// Waiting, bounded, for a matching device to appear on the bus.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "bus/hid_bus.h"
#include "cli/stop_request.h"

namespace verdanthos::cli {

enum class WaitResult { Present, TimedOut, Stopped };

// Present as soon as a device with the identifiers is on the bus (the one pin names, when
// not empty); TimedOut when the timeout passed first, Stopped when the stop was raised first.
// tick, when given, hears how long is left each time the wait looks again (at least
// twice a second) while nothing has appeared.
WaitResult WaitForDevice(link::HidBus& bus, std::uint16_t vid, std::uint16_t pid,
                         const std::string& pin, std::chrono::milliseconds timeout,
                         StopRequest& stop,
                         const std::function<void(std::chrono::milliseconds left)>& tick = {});

// The countdown's words for the time left: whole seconds, rounded up, so that the last
// second still reads "1 s left" and 29.2 s reads "30 s left".
std::string CountdownText(std::chrono::milliseconds left);

}  // namespace verdanthos::cli
