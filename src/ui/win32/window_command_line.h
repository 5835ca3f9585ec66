// The window program's command line: --simulate and --scenario FILE, as the Linux window
// takes them, and --help.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session/backend.h"

namespace verdanthos::ui {

struct WindowCommandLine {
    bool help = false;
    session::BackendOptions options;
    std::string error;  // empty when the line was understood
};

// The arguments after the program's name, UTF-8.
WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args);
std::string WindowUsage(std::string_view program);

}  // namespace verdanthos::ui
