// One opened HID interface on Windows: overlapped reads and writes on one handle.
#pragma once

#include "link/hid_bus.h"
#include "link/win32/win32_api.h"

namespace verdanthos::link {

// How a failed report transfer's Windows error reads across the bus interface.
IoResult Win32IoError(DWORD error);

class Win32HidDevice final : public HidDevice {
public:
    // Takes ownership of handle, opened with FILE_FLAG_OVERLAPPED. Throws std::system_error
    // when its events cannot be made; the handle is closed then too.
    Win32HidDevice(const Win32Api& api, HANDLE handle);
    // Closes the handle. The owner destroys the device only after its reader has left Read.
    ~Win32HidDevice() override;

    Win32HidDevice(const Win32HidDevice&) = delete;
    Win32HidDevice& operator=(const Win32HidDevice&) = delete;

    IoResult Write(const Report& report) override;
    IoResult Read(Report& report) override;
    // Sticky: every Read from now on returns Cancelled.
    void CancelRead() override;

private:
    const Win32Api& api_;
    HANDLE handle_;
    HANDLE readDone_;   // manual-reset: the read's OVERLAPPED event
    HANDLE writeDone_;  // manual-reset: the write's OVERLAPPED event
    HANDLE cancel_;     // manual-reset, never reset: CancelRead was called
};

}  // namespace verdanthos::link
