// The command-line front-end: the same session as the window, without a window.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "bus/hid_bus.h"
#include "cli/exit_codes.h"
#include "platform/interrupts.h"

namespace verdanthos::cli {

// Puts a bus in front of the one the front-end made (tests inject faults so); the made bus
// outlives the one returned.
using BusWrapper = std::function<std::unique_ptr<link::HidBus>(link::HidBus& made)>;

// Runs the front-end; log lines go to out, the progress bar, diagnostics and what the
// window would show in a box to err. startWatch starts the interrupt watch's thread (tests
// refuse it). A thread, memory or descriptor the system refuses ends the run with a line
// of its own and kExitNoResources; no exception leaves it.
int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err,
           const BusWrapper& wrapBus = {},
           const platform::InterruptWatch::ThreadStart& startWatch = nullptr);

}  // namespace verdanthos::cli
