// One update of one module, from the session's start to its outcome.
#pragma once

#include <functional>

#include "cli/advice.h"
#include "cli/cli_options.h"
#include "cli/run_output.h"
#include "cli/stop_request.h"
#include "cli/version_watch.h"
#include "link/hid_bus.h"

namespace verdanthos::cli {

// Updates the module on the bus with options.file; tells output what happens; gives the
// exit code. A raised stop ends the update between two records (or at once while the
// module restarts), says where it stopped and gives kExitInterrupted. settle, when given,
// has the last word on the code before the output is told it. The module's versions come
// from versions when given (it must be bus or in front of it); what the advice may name
// goes to facts when given.
int RunUpdate(link::HidBus& bus, const CliOptions& options, RunOutput& output, StopRequest& stop,
              const std::function<int(int code)>& settle = {}, VersionWatch* versions = nullptr,
              AdviceFacts* facts = nullptr);

}  // namespace verdanthos::cli
