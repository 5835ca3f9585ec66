#include <windows.h>

#include "platform/host_name.h"
#include "platform/wide_text.h"

namespace verdanthos::platform {

std::string HostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) {
        return {};
    }
    return ToUtf8(std::wstring_view(name, size));
}

}  // namespace verdanthos::platform
