/*
 * Accepts a drop by the number of files and the name's extension alone; the file itself is not
 * opened.
 */
#include "ui/win32/update_file_drop.h"

#include <filesystem>
#include <string>

#include "platform/wide_text.h"

namespace verdanthos::ui {

std::optional<ChosenFile> DroppedUpdateFile(HDROP drop) {
    if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) != 1) {
        return std::nullopt;  // one update at a time
    }
    // The length leaves out the terminator, hence the extra unit. The resize then trims to what
    // was really copied, so a failed query leaves an empty path, which is refused below.
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    path.resize(DragQueryFileW(drop, 0, path.data(), length + 1));
    const std::filesystem::path file(path);
    if (path.empty() ||
        CompareStringOrdinal(file.extension().c_str(), -1, L".led", -1, TRUE) != CSTR_EQUAL) {
        return std::nullopt;
    }
    return ChosenFile{platform::ToUtf8(path), platform::ToUtf8(file.filename().wstring())};
}

}  // namespace verdanthos::ui
