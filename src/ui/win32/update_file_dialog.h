// Open's file chooser: the system's file-open dialog for update files.
#pragma once

#include <optional>
#include <string>

#include "ui/main_window_view.h"
#include "ui/win32/win32_window_headers.h"

namespace verdanthos::ui {

// Shows the dialog owned by owner; nullopt when the user cancelled. The chosen file need
// not exist: a typed name of a missing file is taken, and Update reports it.
std::optional<ChosenFile> ShowUpdateFileDialog(HWND owner);

// The filter as the dialog takes it: '|' of the written form becomes NUL.
std::wstring UpdateFileFilter();

}  // namespace verdanthos::ui
