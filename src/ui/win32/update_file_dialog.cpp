/*
 * Runs the system's file dialog and turns its answer into a ChosenFile, the full path and the bare
 * name, both in UTF-8.
 */
#include "ui/win32/update_file_dialog.h"

#include <string>
#include <vector>

#include "platform/wide_text.h"
#include "res/strings.h"

namespace verdanthos::ui {

std::wstring UpdateFileFilter() {
    std::wstring filter = platform::ToWide(res::kWindowsUpdateFileFilter);
    for (wchar_t& c : filter) {
        if (c == L'|') {
            c = L'\0';
        }
    }
    // The embedded NULs survive because the string stores its length. The dialog reads up to an
    // empty string, so a written form ending in '|' is closed by the NUL that c_str() adds.
    return filter;
}

std::optional<ChosenFile> ShowUpdateFileDialog(HWND owner) {
    // The structure only points into filter, extension and file, so they must live until the
    // dialog returns.
    const std::wstring filter = UpdateFileFilter();
    const std::wstring extension = platform::ToWide(res::kUpdateFileDefaultExtension);
    // Room for a long path; the initial name is empty.
    std::vector<wchar_t> file(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = extension.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    if (!GetOpenFileNameW(&ofn)) {
        return std::nullopt;
    }
    const std::wstring path(file.data());
    // nFileOffset is the index where the name starts: 5 for C:\a\b.led.
    return ChosenFile{platform::ToUtf8(path), platform::ToUtf8(path.substr(ofn.nFileOffset))};
}

}  // namespace verdanthos::ui
