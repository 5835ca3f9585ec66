// --station: checks the update file, opens the report, and runs the station until the user
// stops it.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bus/hid_bus.h"
#include "cli/station/module_runner.h"
#include "cli/stop_request.h"

namespace verdanthos::cli {

struct StationAppRequest {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string path;      // the update file, absolute
    std::string fileName;  // its name
    std::chrono::milliseconds restartTimeout{30000};
    std::string reportPath;           // --report; empty: none
    std::vector<std::string> inputs;  // the files the run reads, which the report never is
    bool oncePerSerial = false;
    bool json = false;    // run starts and ends as JSON lines on out
    bool redraw = false;  // err is a terminal that redraws the board in place
    std::size_t columns = 0;
};

// Gives the exit code: 3 for an update file refused at start, 2 for a report refused, else
// the station's (see Station::Run). Text for people goes to err.
int RunStation(ModuleRunner& runner, link::HidBus& bus, const StationAppRequest& request,
               std::ostream& out, std::ostream& err, StopRequest& drain, StopRequest& now);

}  // namespace verdanthos::cli
