// --all: every attached module updated at once, one session each on the one bus.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include <vector>
#include "cli/stop_request.h"

#include "bus/hid_bus.h"

namespace verdanthos::cli {

struct AllModulesRequest {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string path;      // the update file, as the sessions open it
    std::string fileName;  // its name, for the name rule
    // How long each module may take to come back in its loader after it restarted.
    std::chrono::milliseconds restartTimeout{30000};
    // JSON lines on out instead (one stream, "device" the module's identity); the text for
    // people then goes to err.
    bool json = false;
    // The ports a module is expected on (the simulated modules'), if known: one without a
    // module is said.
    std::vector<std::string> ports{};
    // For the advice: the identifiers as shown, and the update file as given.
    std::string idText{};
    std::string file{};
};

// Updates every module with the identifiers present now, in parallel, one UpdateRun each,
// pinned to its module's identity through its restart. Log lines go to out (err with
// json), each prefixed with "[identity] "; progress, notes, then one summary line per
// module in bus order, an advice line for each that failed and the exit rule go to err.
// Gives 0 when every module was updated, else the exit code of the first one in bus order
// that was not; a raised stop ends every update between two records and gives
// kExitInterrupted, each module saying where it was left.
int UpdateAllModules(link::HidBus& bus, const AllModulesRequest& request, std::ostream& out,
                     std::ostream& err, StopRequest& stop);
// The same with no one to ask it to stop.
inline int UpdateAllModules(link::HidBus& bus, const AllModulesRequest& request, std::ostream& out,
                            std::ostream& err) {
    StopRequest never;
    return UpdateAllModules(bus, request, out, err, never);
}

}  // namespace verdanthos::cli
