// Open's default extension, as the Windows file dialog applies it, for a file chooser
// that has none of its own (GTK's).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ui/main_window_view.h"

namespace verdanthos::ui {

// The file with "." and the extension added to its path and name when the name typed has
// no extension (a trailing dot counts as one, as on Windows) and no file of that path
// exists; otherwise the file as it was chosen.
ChosenFile WithDefaultExtension(ChosenFile file, std::string_view extension,
                                const std::function<bool(const std::string& path)>& exists);

}  // namespace verdanthos::ui
