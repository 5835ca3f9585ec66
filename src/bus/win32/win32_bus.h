// The hid bus on Windows: SetupAPI and the HID library for enumeration, overlapped file I/O
// for reports, device-interface notices on a message-only window for hotplug.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "bus/hid_bus.h"
#include "bus/subscriber_list.h"
#include "bus/win32/win32_api.h"

namespace verdanthos::link {

// What a user can do about access denied on a HID interface.
inline constexpr const char* kWin32AccessHint =
    "close any other program that has the module open and try again";

class Win32HidBus final : public HidBus {
public:
    explicit Win32HidBus(const Win32Api& api = RealWin32Api());
    // Stops the event thread. Must not run inside a handler.
    ~Win32HidBus() override;

    Win32HidBus(const Win32HidBus&) = delete;
    Win32HidBus& operator=(const Win32HidBus&) = delete;

    // In SetupAPI's order. The path is the interface path, which is also the identity:
    // Windows gives the module the same one again after its restart.
    std::vector<HidInterfaceInfo> Enumerate() override;
    // Refuses an interface whose input or output reports are not 65 bytes long.
    OpenResult Open(const std::string& path) override;
    // The first subscription starts the event thread; it runs until the bus goes. When it
    // returns, the thread is registered for notices.
    Subscription Subscribe(EventHandler handler) override;
    // A named kernel object: every process and user on the machine contends.
    ClaimResult ClaimUpdate(const std::string& identity) override;

    // Called on the event thread with WM_DEVICECHANGE's parameters.
    void OnDeviceChange(WPARAM type, LPARAM data);

private:
    void Run();

    const Win32Api& api_;
    SubscriberList subscribers_;

    Mutex threadMutex_;
    CondVar threadReady_{threadMutex_};
    std::thread thread_ GUARDED_BY(threadMutex_);
    bool started_ GUARDED_BY(threadMutex_) = false;  // the thread has its window, or failed
    HWND window_ GUARDED_BY(threadMutex_) = nullptr;
};

}  // namespace verdanthos::link
