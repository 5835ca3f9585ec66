// The log's fixed texts, byte for byte, as every front-end shows them: the update, the
// file, the scan, the link, the box for a scan out of memory, and the window's Open line.
// The other texts live with their front-end or where they are put together:
// - the command line's own words: cli/cli_messages.h;
// - the window's (field warnings, string table, file chooser): res/strings.h;
// - the line for a device that cannot be opened, built from the OS's detail, inline in
//   link/device_connection.cpp; the errors for options the bus cannot be built from,
//   inline in session/backend.cpp.
// Tests keep their own literal copies, so that a changed text fails a test.
#pragma once

#include <string_view>

namespace verdanthos::msg {

// The update procedure.
inline constexpr std::string_view kSelectFileFirst = "Select the Update file First!";
inline constexpr std::string_view kNoFitDevice = "Error: Can't find the fit device to update!";
inline constexpr std::string_view kNoResponse = "Error: The update device has no response!";
inline constexpr std::string_view kNoResponseToEnter = "Error: The Update Device has no response!";
inline constexpr std::string_view kFound = "Found the Verdanthos-USB Device.";
inline constexpr std::string_view kWaitRestart = "Wait for the Update Device to restart...";
inline constexpr std::string_view kOpenFailed = "Error: Fail to Open the Update Device!";
inline constexpr std::string_view kOpenedLoader = "The Update Device is Open successfully!";
inline constexpr std::string_view kDownloading = "Downloading...";
inline constexpr std::string_view kTargetUpdated = "The Target updates successfully!";
inline constexpr std::string_view kErrorInUpdating = "Error in updating!";
inline constexpr std::string_view kUpdateSuccessfully = "Update successfully!";
inline constexpr std::string_view kDeviceRestarting = "The device is restarting, please wait!";
inline constexpr std::string_view kNotResponding = "Error: The update device doesn't respond!";
// The module not back in its loader within the restart timeout: this, the seconds, the end.
inline constexpr std::string_view kNoRestartWithin = "Error: the device did not come back within ";
inline constexpr std::string_view kNoRestartAfter = " s after restarting";

// The update file.
inline constexpr std::string_view kSelectFixFile = "Select the fix Update file!";
inline constexpr std::string_view kFileError = "Error: The download file is error!";

// Status bytes the device answers a record with.
inline constexpr std::string_view kStatusChecksum = "Error: The CRC of the download file is error!";
inline constexpr std::string_view kStatusDamaged = "Error: The download file has been damaged!";
inline constexpr std::string_view kStatusVerify = "Error: The download file verifies error!";
inline constexpr std::string_view kStatusErase = "Error: The device erases error!";

// Discovery and connection.
inline constexpr std::string_view kConnected = "Device Connected.";
inline constexpr std::string_view kDisconnected = "Device Disconnected.";
// Another update holds the module (the module's identity goes between the two parts);
// only ever logged when two updaters meet.
inline constexpr std::string_view kHeldByAnotherUpdate = "Error: The device ";
inline constexpr std::string_view kHeldByAnotherUpdateEnd = " is held by another update!";
// No claim could be made on the module: the identity, then this, then the reason.
inline constexpr std::string_view kCannotClaim = "Error: Cannot claim the device ";
// In a box of its own, not the log: memory ran out while a scan listed the interfaces.
inline constexpr std::string_view kOutOfMemory = "内存不足!";

// The report transport.
inline constexpr std::string_view kInvalidWriteHandle = "无效的写报告句柄，可能是打开设备时失败";
inline constexpr std::string_view kInvalidReadHandle = "无效的读报告句柄，可能是打开设备时失败";
inline constexpr std::string_view kWriteBusy = "数据正在发送中，暂时不能发送";
inline constexpr std::string_view kSendFailed = "发送失败，错误代码：";
inline constexpr std::string_view kWriteUnsupported = "该设备不支持WriteFile函数。";

// The window.
inline constexpr std::string_view kOpenUpdateFile = "Open Update File: ";

}  // namespace verdanthos::msg
