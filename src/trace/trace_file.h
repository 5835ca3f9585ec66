// Reading a trace file for the replay module: a regular file of bounded size, every line
// checked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "trace/bus_trace.h"

namespace verdanthos::sim {

// On failure gives nullopt and says why in error, naming the file and the line.
std::optional<std::vector<link::TraceEntry>> LoadTrace(const std::string& path, std::string& error);

}  // namespace verdanthos::sim
