// The window's texts. UTF-8 throughout; the Chinese texts are shown as they stand.
#pragma once

#include <string_view>

#include "res/resource.h"

namespace verdanthos::res {

// The string table. 101 is the text of the item appended to a Windows system menu; GTK
// gives a window no such menu, so the wx front-end has nowhere to put it.
struct StringEntry {
    int id;
    std::string_view text;
};

inline constexpr StringEntry kStringTable[] = {
    {IDS_ABOUTBOX, "关于 Verdanthos-USB Update..."},
};

// The text of a string-table entry; empty when there is none.
constexpr std::string_view LoadString(int id) {
    for (const StringEntry& entry : kStringTable) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    return {};
}

// Open: what the file chooser offers. wx takes description|pattern pairs, without the
// closing "||" of a Windows filter.
inline constexpr std::string_view kUpdateFileFilter = "Update File(*.led)|*.led";
// The same for the Windows file dialog, whose filter ends in "||" ('|' stands for the
// NUL characters that separate its parts), and the extension it adds to a typed name.
inline constexpr std::string_view kWindowsUpdateFileFilter = "Update File(*.led)|*.led||";
inline constexpr std::string_view kUpdateFileDefaultExtension = "HEX";

// The log pane's name for assistive tools (a screen reader says it as the pane takes the
// focus); the template gives the pane no label of its own.
inline constexpr std::string_view kLogPaneName = "Log";

// What the start-up sequence writes into the version field.
inline constexpr std::string_view kDefaultPvn = "0100";
// Characters a user may type into each identifier field.
inline constexpr int kIdFieldLimit = 4;

// Warnings for a refused identifier field.
inline constexpr std::string_view kVidWarning = "厂商ID(VID)输入格式错误。请重新输入。";
inline constexpr std::string_view kPidWarning = "产品ID(PID)输入格式错误。请重新输入。";
inline constexpr std::string_view kPvnWarning = "产品版本号(PVN)输入格式错误。请重新输入。";

}  // namespace verdanthos::res
