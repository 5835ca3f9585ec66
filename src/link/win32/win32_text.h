// UTF-16 (Windows' own) to and from UTF-8 (what crosses the bus interface).
#pragma once

#include <string>
#include <string_view>

namespace verdanthos::link {

std::string ToUtf8(std::wstring_view text);
std::wstring ToWide(std::string_view text);

}  // namespace verdanthos::link
