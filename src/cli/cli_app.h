// The command-line front-end: the same session as the window, without a window.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "link/hid_bus.h"

namespace verdanthos::cli {

// Exit codes, one per kind of outcome; only a completed update gives 0.
enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 2,        // bad arguments or scenario file
    kExitFileRefused = 3,  // the update file cannot be read, is misnamed or fails its check
    kExitNoDevice = 4,     // no matching device
    kExitNoResponse = 5,   // the device stopped answering, or left during the update
    kExitRefused = 6,      // the device refused to open for the update or rejected a record
    kExitNoRestart = 7,    // the device did not come back in its loader in time
    kExitCannotOpen = 8,   // the device is there but may not be opened (see the udev rule)
    kExitDiverged = 9,     // --replay: the run wrote a frame its recording does not have
};

// Puts a bus in front of the one the front-end made (tests inject faults so); the made bus
// outlives the one returned.
using BusWrapper = std::function<std::unique_ptr<link::HidBus>(link::HidBus& made)>;

// Runs the front-end; log lines go to out, the progress bar, diagnostics and what the
// window would show in a box to err.
int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err,
           const BusWrapper& wrapBus = {});

}  // namespace verdanthos::cli
