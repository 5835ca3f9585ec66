// The window program's command line: read before any toolkit starts, so that --help,
// --version and a wrong argument need no display.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/backend.h"
#include "ui/main_window_view.h"

namespace verdanthos::ui {

struct WindowCommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    session::BackendOptions options;  // the default identifiers, --simulate, --scenario
    std::optional<ChosenFile> file;   // FILE: chosen at start as Open would choose it
    std::string error;                // Error: what is wrong
};

// args: the arguments after the program's name. --help and --version answer at once;
// the first wrong argument is an error.
WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args);

// FILE as Open gives it: the full path and the file name.
ChosenFile ChosenFileFromArgument(std::string_view path);

// The --help text for the program of this name; ends in a line feed.
std::string WindowUsage(std::string_view program);

}  // namespace verdanthos::ui
