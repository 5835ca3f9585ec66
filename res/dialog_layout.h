// Dialog template 102: the main window in dialog units, its controls in tab order.
// Dialog units scale with the dialog's font, so the window keeps its proportions on any
// screen; the front-end converts them to pixels.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "res/resource.h"

namespace verdanthos::res {

struct DialogRect {
    int x;
    int y;
    int cx;
    int cy;
};

enum class ControlKind { PushButton, Edit, Label, ProgressBar };

// Control styles, as bits.
enum ControlStyle : std::uint32_t {
    kTabStop = 1u << 0,
    kHidden = 1u << 1,
    kBorder = 1u << 2,
    kMultiLine = 1u << 3,
    kReadOnly = 1u << 4,
    kVScroll = 1u << 5,
    kAutoVScroll = 1u << 6,
    kAutoHScroll = 1u << 7,
    kWantReturn = 1u << 8,
    kSmooth = 1u << 9,
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    std::string_view text;
    DialogRect rect;
    std::uint32_t style;
};

struct DialogTemplate {
    int id;
    DialogRect size;  // client area
    std::string_view caption;
    std::string_view fontFace;
    int fontPoints;
};

inline constexpr DialogTemplate kMainDialog = {
    IDD_MYUSBHIDTESTAPP_DIALOG, {0, 0, 284, 96}, "Verdantho-USB Update V1.0", "宋体", 9};

inline constexpr std::uint32_t kIdFieldStyle = kHidden | kBorder | kAutoHScroll;

// In this order, which is also the tab order: Tab cycles Open, log pane, Update.
inline constexpr std::array<ControlTemplate, 11> kMainDialogControls = {{
    {IDC_EXIT, ControlKind::PushButton, "Exit", {201, 7, 48, 21}, 0},
    {IDC_OPEN, ControlKind::PushButton, "Open", {33, 7, 54, 22}, kTabStop},
    {IDC_LOG,
     ControlKind::Edit,
     "",
     {13, 36, 264, 35},
     kMultiLine | kReadOnly | kVScroll | kAutoVScroll | kWantReturn | kBorder | kTabStop},
    {IDC_VID, ControlKind::Edit, "", {53, 29, 28, 12}, kIdFieldStyle},
    {IDC_PID, ControlKind::Edit, "", {137, 29, 27, 12}, kIdFieldStyle},
    {IDC_PVN, ControlKind::Edit, "", {220, 29, 27, 12}, kIdFieldStyle},
    {IDC_STATIC, ControlKind::Label, "VID:", {35, 30, 16, 12}, kHidden},
    {IDC_STATIC, ControlKind::Label, "PID:", {121, 29, 17, 12}, kHidden},
    {IDC_STATIC, ControlKind::Label, "PVN:", {203, 29, 17, 12}, kHidden},
    {IDC_PROGRESS, ControlKind::ProgressBar, "Progress1", {7, 77, 265, 16}, kSmooth | kBorder},
    {IDC_UPDATE, ControlKind::PushButton, "Update", {121, 7, 46, 21}, kTabStop},
}};

}  // namespace verdanthos::res
