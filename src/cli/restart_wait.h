// The wait through a module's restart into its loader, as the command line names it.
#pragma once

#include <string>

#include "session/restart_wait.h"

namespace verdanthos::cli {

using session::RestartWait;

// What the command line says of a module not back within seconds.
std::string NoRestartNote(double seconds);

}  // namespace verdanthos::cli
