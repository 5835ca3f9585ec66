#include "cli/station/station_mode.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/seconds.h"
#include "cli/station/session_module_runner.h"
#include "cli/station/station_app.h"
#include "cli/utf8_path.h"
#include "platform/platform.h"

namespace verdanthos::cli {

int RunStationMode(const CliOptions& options, link::HidBus& bus, std::vector<std::string> inputs,
                   std::ostream& out, std::ostream& err, StopRequest& drain, StopRequest& now) {
    // Redrawn in place only on a terminal that can.
    const char* const term = std::getenv("TERM");
    const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
    const bool redraw = &err == &std::cerr && platform::IsTerminal(stderr) && !dumb;
    const int columns = redraw ? platform::TerminalColumns(stderr) : 0;
    inputs.push_back(options.recordPath);
    StationAppRequest request{options.vid,
                              options.pid,
                              Utf8Of(std::filesystem::absolute(PathOf(options.file))),
                              Utf8Of(PathOf(options.file).filename()),
                              ToMilliseconds(options.restartSeconds),
                              options.reportPath,
                              std::move(inputs),
                              options.oncePerSerial,
                              options.json,
                              redraw,
                              columns > 0 ? static_cast<std::size_t>(columns) : 0};
    SessionModuleRunner runner(bus);
    return RunStation(runner, bus, request, out, err, drain, now);
}

}  // namespace verdanthos::cli
