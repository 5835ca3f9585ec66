// The simulated module's flash and mode kept in a file between runs, so that an update
// interrupted in one run can be finished by the next, and a test can compare the flash with
// the image after any run. JSON: {"format":1,"mode":"firmware"|"loader","flash":"0A1B..."}.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "sim/simulated_module.h"

namespace verdanthos::sim {

// A state file holds at most the loader's buffer, as hex, and a few words more.
inline constexpr std::size_t kMaxStateFileBytes = 2 * 131072 + 256;

// The state in the file at path; nothing, with error empty, when no file is there yet;
// nothing, with error naming the path, when it cannot be read or is no state file.
std::optional<SimulatedModule::KeptState> ReadModuleState(const std::string& path,
                                                          std::string& error);

// Writes the state to the file at path whole or not at all (a file beside it, renamed over
// it); a symbolic link at either name is not followed. False, with error, when it cannot.
bool WriteModuleState(const std::string& path, const SimulatedModule::KeptState& state,
                      std::string& error);

}  // namespace verdanthos::sim
