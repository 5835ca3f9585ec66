// The Windows calls the HID backend makes, as a table of function pointers, so that tests
// can answer in ways a test machine never does (a device leaving mid-write, access denied,
// a short write, a read cancelled under way). Production code uses RealWin32Api().
#pragma once

#include "platform/win32_headers.h"

namespace verdanthos::link {

struct Win32Api {
    // Enumeration.
    decltype(&::HidD_GetHidGuid) hidGetHidGuid;
    decltype(&::SetupDiGetClassDevsW) getClassDevs;
    decltype(&::SetupDiEnumDeviceInterfaces) enumDeviceInterfaces;
    decltype(&::SetupDiGetDeviceInterfaceDetailW) getDeviceInterfaceDetail;
    decltype(&::SetupDiDestroyDeviceInfoList) destroyDeviceInfoList;
    decltype(&::HidD_GetAttributes) hidGetAttributes;
    decltype(&::HidD_GetSerialNumberString) hidGetSerialNumberString;
    // Opening and report sizes.
    decltype(&::CreateFileW) createFile;
    decltype(&::CloseHandle) closeHandle;
    decltype(&::HidD_GetPreparsedData) hidGetPreparsedData;
    decltype(&::HidD_FreePreparsedData) hidFreePreparsedData;
    decltype(&::HidP_GetCaps) hidGetCaps;
    // Reports. The OVERLAPPED's event is a real event either way: a fake signals it.
    decltype(&::ReadFile) readFile;
    decltype(&::WriteFile) writeFile;
    decltype(&::GetOverlappedResult) getOverlappedResult;
    decltype(&::CancelIoEx) cancelIoEx;
    // Arrival and removal notices for the bus's window.
    decltype(&::RegisterDeviceNotificationW) registerDeviceNotification;
    decltype(&::UnregisterDeviceNotification) unregisterDeviceNotification;
};

const Win32Api& RealWin32Api();

}  // namespace verdanthos::link
