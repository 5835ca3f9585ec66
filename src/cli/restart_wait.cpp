#include "cli/restart_wait.h"

#include <sstream>

#include "update/messages.h"

namespace verdanthos::cli {

std::string NoRestartNote(double seconds) {
    std::ostringstream note;
    // The window says the same when its own timeout passes.
    note << verdanthos::msg::kNoRestartWithin << seconds << verdanthos::msg::kNoRestartAfter;
    return note.str();
}

}  // namespace verdanthos::cli
