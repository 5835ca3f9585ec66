// Fails the build when the .rc file's numbers and res/resource.h disagree. The .rc's
// macros would clash with the C++ names, so their values are taken first and the macros
// dropped before res/resource.h comes in.
#include "ui/win32/win32_resource.h"

namespace {
constexpr int kRc[] = {IDS_ABOUTBOX,  IDD_MYUSBHIDTESTAPP_DIALOG,
                       IDR_MAINFRAME, IDC_VID,
                       IDC_PID,       IDC_PVN,
                       IDC_OPEN,      IDC_EXIT,
                       IDC_PROGRESS,  IDC_UPDATE,
                       IDC_LOG,       IDM_ABOUTBOX};
}  // namespace

#undef IDS_ABOUTBOX
#undef IDD_MYUSBHIDTESTAPP_DIALOG
#undef IDR_MAINFRAME
#undef IDC_VID
#undef IDC_PID
#undef IDC_PVN
#undef IDC_OPEN
#undef IDC_EXIT
#undef IDC_PROGRESS
#undef IDC_UPDATE
#undef IDC_LOG
#undef IDM_ABOUTBOX

#include "res/resource.h"

namespace {
namespace res = verdanthos::res;
constexpr int kCpp[] = {res::IDS_ABOUTBOX,  res::IDD_MYUSBHIDTESTAPP_DIALOG,
                        res::IDR_MAINFRAME, res::IDC_VID,
                        res::IDC_PID,       res::IDC_PVN,
                        res::IDC_OPEN,      res::IDC_EXIT,
                        res::IDC_PROGRESS,  res::IDC_UPDATE,
                        res::IDC_LOG,       res::IDM_ABOUTBOX};

constexpr bool Agree() {
    for (int i = 0; i < static_cast<int>(sizeof(kRc) / sizeof(kRc[0])); ++i) {
        if (kRc[i] != kCpp[i]) {
            return false;
        }
    }
    return true;
}
static_assert(Agree(), "win32_resource.h and res/resource.h give a resource different numbers");
}  // namespace
