// The title message boxes carry: the program's file name without its extension (the
// program has no title string of its own).
#pragma once

#include <string>

namespace verdanthos::ui {

std::wstring ApplicationTitle();

}  // namespace verdanthos::ui
