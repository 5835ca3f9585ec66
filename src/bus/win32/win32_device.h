// One opened HID interface on Windows: overlapped reads and writes on one handle.
#pragma once

#include <string>

#include "bus/hid_bus.h"
#include "bus/win32/win32_api.h"

namespace verdanthos::link {

// How a failed report transfer's Windows error reads across the bus interface. Only
// ERROR_DEVICE_NOT_CONNECTED always means the device left; access denied (wine's unplug),
// ERROR_GEN_FAILURE and ERROR_BAD_COMMAND mean so only when its interface is gone too: a
// module that refuses one report is still there, and the update's retry rules handle it.
IoResult Win32IoError(DWORD error, bool interfacePresent);

class Win32HidDevice final : public HidDevice {
public:
    // Takes ownership of handle, opened with FILE_FLAG_OVERLAPPED from path (which tells,
    // after an ambiguous error, whether the interface is still there). Throws
    // std::system_error when its events cannot be made; the handle is closed then too.
    Win32HidDevice(const Win32Api& api, HANDLE handle, std::wstring path);
    // Closes the handle. The owner destroys the device only after its reader has left Read
    // and its writer has left Write.
    ~Win32HidDevice() override;

    Win32HidDevice(const Win32HidDevice&) = delete;
    Win32HidDevice& operator=(const Win32HidDevice&) = delete;

    IoResult Write(const Report& report) override;
    IoResult Read(Report& report) override;
    // Sticky: every Read from now on returns Cancelled.
    void CancelRead() override;
    // Sticky: a write under way is cancelled (a hung module may never finish it), and every
    // Write from now on returns Cancelled.
    void CancelWrite() override;

private:
    // The result for an error a transfer ended with.
    IoResult Failure(DWORD error) const;
    // Whether the interface can still be opened (with no access rights).
    bool InterfacePresent() const;

    const Win32Api& api_;
    HANDLE handle_;
    const std::wstring path_;
    HANDLE readDone_;   // manual-reset: the read's OVERLAPPED event
    HANDLE writeDone_;  // manual-reset: the write's OVERLAPPED event
    HANDLE cancel_;     // manual-reset, never reset: CancelRead was called
    HANDLE closing_;    // manual-reset, never reset: CancelWrite was called
};

}  // namespace verdanthos::link
