// The stable snake_case word for why a run ended as it did: a script reads it from the
// station's record and from its JSON lines.
#pragma once

#include <optional>
#include <string>

#include "link/hid_bus.h"
#include "update/update_procedure.h"

namespace verdanthos::cli {

// The station's own refusal: the update file is no longer the one it started with.
inline constexpr const char* kReasonFileChanged = "file_changed";

// openFailure: why the last open of the module failed, if it did; left: the module was gone
// from the bus when the run ended.
std::string RunReason(UpdateOutcome outcome, std::optional<link::OpenFailure> openFailure,
                      bool left);

}  // namespace verdanthos::cli
