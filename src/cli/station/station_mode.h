// --station as the command line starts it: the options made into a station on the bus.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bus/hid_bus.h"
#include "cli/cli_options.h"
#include "cli/stop_request.h"

namespace verdanthos::cli {

// inputs: the files the run reads (the report is none of them, nor the --record file).
// drain: the first interrupt; now: the second.
int RunStationMode(const CliOptions& options, link::HidBus& bus, std::vector<std::string> inputs,
                   std::ostream& out, std::ostream& err, StopRequest& drain, StopRequest& now);

}  // namespace verdanthos::cli
