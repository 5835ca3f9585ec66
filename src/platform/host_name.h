// The name of the machine the tool runs on, as a record of its work names it.
#pragma once

#include <string>

namespace verdanthos::platform {

// Empty when the system will not say.
std::string HostName();

}  // namespace verdanthos::platform
