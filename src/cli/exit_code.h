// The exit code of an update's outcome, and what each code means in words.
#pragma once

#include "cli/cli_app.h"
#include "update/update_procedure.h"

namespace verdanthos::cli {

int ExitFor(UpdateOutcome outcome);

// The same for a session whose last open of a matching device failed with lastOpenError
// (0: none): a device that never answered because it could not be opened says so.
int ExitFor(UpdateOutcome outcome, int lastOpenError);

// A few words for the code, as the help's list of exit codes gives them.
const char* ExitMeaning(int code);

}  // namespace verdanthos::cli
