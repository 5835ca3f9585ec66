// Identifiers of the window's resources: the dialog template, the icon, the string
// table and the controls. Every front-end builds its dialog from these, so a control
// keeps its number wherever it is drawn.
#pragma once

namespace verdanthos::res {

inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_MYUSBHIDTESTAPP_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 143;  // the application icon

inline constexpr int IDC_VID = 1001;
inline constexpr int IDC_PID = 1002;
inline constexpr int IDC_PVN = 1021;
inline constexpr int IDC_OPEN = 1022;
inline constexpr int IDC_EXIT = 1023;
inline constexpr int IDC_PROGRESS = 1024;
inline constexpr int IDC_UPDATE = 1025;
inline constexpr int IDC_LOG = 1030;
inline constexpr int IDC_STATIC = -1;  // labels nobody addresses

inline constexpr int IDM_ABOUTBOX = 0x0010;  // the item appended to the system menu (string 101)

}  // namespace verdanthos::res
