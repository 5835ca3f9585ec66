#include <unistd.h>

#include <array>

#include "platform/host_name.h"

namespace verdanthos::platform {

std::string HostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return name.data();
}

}  // namespace verdanthos::platform
