// UTF-16 (Windows' own) to and from UTF-8 (what the program's text and paths are in).
#pragma once

#include <string>
#include <string_view>

namespace verdanthos::platform {

std::string ToUtf8(std::wstring_view text);
std::wstring ToWide(std::string_view text);

}  // namespace verdanthos::platform
