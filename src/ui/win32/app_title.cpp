/*
 * Cuts the running program's full path down to the bare file name.
 */
#include "ui/win32/app_title.h"

#include <vector>

#include "ui/win32/win32_window_headers.h"

namespace verdanthos::ui {

std::wstring ApplicationTitle() {
    std::vector<wchar_t> path(MAX_PATH);
    DWORD length = 0;
    // Long paths: grow until the whole name fits.
    while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
               path.size() &&
           path.size() < 32768) {
        // A length equal to the buffer size means the name was cut off, so 260 characters become
        // 520.
        path.resize(path.size() * 2);
    }
    std::wstring title(path.data(), length);
    const std::size_t slash = title.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        title.erase(0, slash + 1);
    }
    const std::size_t dot = title.rfind(L'.');
    // A leading dot stays, or the title would be empty; tool.v2.exe becomes tool.v2.
    if (dot != std::wstring::npos && dot > 0) {
        title.erase(dot);
    }
    return title;
}

}  // namespace verdanthos::ui
