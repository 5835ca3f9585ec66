/*
 * Fills the table with the real Windows functions. The entries are matched to the fields of
 * Win32Api by position, so both lists must keep the same order.
 */
#include "bus/win32/win32_api.h"

namespace verdanthos::link {

const Win32Api& RealWin32Api() {
    // Built once, on first use, and kept until the program exits, so callers may hold on to the
    // reference.
    static const Win32Api api{
        &::HidD_GetHidGuid,
        &::SetupDiGetClassDevsW,
        &::SetupDiEnumDeviceInterfaces,
        &::SetupDiGetDeviceInterfaceDetailW,
        &::SetupDiDestroyDeviceInfoList,
        &::HidD_GetAttributes,
        &::HidD_GetSerialNumberString,
        &::CreateFileW,
        &::CloseHandle,
        &::HidD_GetPreparsedData,
        &::HidD_FreePreparsedData,
        &::HidP_GetCaps,
        &::ReadFile,
        &::WriteFile,
        &::GetOverlappedResult,
        &::CancelIoEx,
        &::RegisterDeviceNotificationW,
        &::UnregisterDeviceNotification,
    };
    return api;
}

}  // namespace verdanthos::link
