// Files dropped on the window: the update file among them, by the rule the Linux window
// keeps too.
#pragma once

#include <optional>

#include "ui/main_window_view.h"
#include "ui/win32/win32_window_headers.h"

namespace verdanthos::ui {

// One dropped ".led" file (any case), as Open would give it; nullopt for several files or
// any other kind. Leaves the drop to the caller to release.
std::optional<ChosenFile> DroppedUpdateFile(HDROP drop);

}  // namespace verdanthos::ui
