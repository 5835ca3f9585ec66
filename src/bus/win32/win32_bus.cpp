#include "bus/win32/win32_bus.h"

#include <array>
#include <cstdint>
#include <system_error>
#include <utility>

#include "bus/win32/named_mutex_claim.h"
#include "bus/win32/win32_device.h"
#include "platform/platform.h"
#include "platform/wide_text.h"

namespace verdanthos::link {
namespace {

constexpr const wchar_t* kWindowClass = L"VerdanthosHidBusNotices";
constexpr USHORT kReportBytes = sizeof(Report);
// A USB string descriptor holds at most 126 UTF-16 units; one more for the terminating NUL.
using SerialBuffer = std::array<wchar_t, 127>;

LRESULT CALLBACK NoticeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DEVICECHANGE:
            if (auto* bus =
                    reinterpret_cast<Win32HidBus*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
                bus->OnDeviceChange(wParam, lParam);
            }
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The interface path of one enumerated interface; empty when its details cannot be read.
std::wstring InterfacePath(const Win32Api& api, HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) {
    DWORD required = 0;
    api.getDeviceInterfaceDetail(set, &data, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        return {};
    }
    // Whole 64-bit words keep the structure aligned.
    std::vector<std::uint64_t> buffer((required + sizeof(std::uint64_t) - 1) /
                                      sizeof(std::uint64_t));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!api.getDeviceInterfaceDetail(set, &data, detail, required, nullptr, nullptr)) {
        return {};
    }
    return detail->DevicePath;
}

// Reads the serial number string into buffer; false when the device gives none. A buffer
// of its own, so that nothing is allocated while the handle is open.
bool ReadSerial(const Win32Api& api, HANDLE handle, SerialBuffer& buffer) {
    buffer.fill(L'\0');
    const auto bytes = static_cast<ULONG>(buffer.size() * sizeof(wchar_t));
    if (!api.hidGetSerialNumberString(handle, buffer.data(), bytes)) {
        return false;
    }
    buffer.back() = L'\0';  // a device's text need not end where it should
    return buffer.front() != L'\0';
}

// Destroys an interface set on every way out of the scan, a failed allocation included.
class InterfaceSet {
public:
    InterfaceSet(const Win32Api& api, HDEVINFO set) : api_(api), set_(set) {}
    ~InterfaceSet() {
        if (set_ != INVALID_HANDLE_VALUE) {
            api_.destroyDeviceInfoList(set_);
        }
    }
    InterfaceSet(const InterfaceSet&) = delete;
    InterfaceSet& operator=(const InterfaceSet&) = delete;

    HDEVINFO get() const { return set_; }

private:
    const Win32Api& api_;
    HDEVINFO set_;
};

}  // namespace

Win32HidBus::Win32HidBus(const Win32Api& api) : api_(api) {}

Win32HidBus::~Win32HidBus() {
    MutexLock lock(threadMutex_);
    if (thread_.joinable()) {
        if (window_ != nullptr) {
            PostMessageW(window_, WM_CLOSE, 0, 0);
        }
        // The thread takes the mutex no more once it has started.
        thread_.join();
    }
}

std::vector<HidInterfaceInfo> Win32HidBus::Enumerate() {
    std::vector<HidInterfaceInfo> found;
    GUID hidClass{};
    api_.hidGetHidGuid(&hidClass);
    const InterfaceSet interfaces(api_, api_.getClassDevs(&hidClass, nullptr, nullptr,
                                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    HDEVINFO set = interfaces.get();
    if (set == INVALID_HANDLE_VALUE) {
        return found;
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!api_.enumDeviceInterfaces(set, nullptr, &hidClass, index, &data)) {
            break;
        }
        const std::wstring path = InterfacePath(api_, set, data);
        if (path.empty()) {
            continue;
        }
        // No access rights: enough for the attributes, and allowed even for interfaces that
        // another program holds exclusively (keyboards, mice).
        HANDLE handle = api_.createFile(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            continue;
        }
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        const bool known = api_.hidGetAttributes(handle, &attributes) != FALSE;
        SerialBuffer serial;
        const bool hasSerial = known && ReadSerial(api_, handle, serial);
        api_.closeHandle(handle);
        if (!known) {
            continue;
        }
        std::string utf8 = platform::ToUtf8(path);
        found.push_back({utf8, utf8, attributes.VendorID, attributes.ProductID,
                         hasSerial ? platform::ToUtf8(serial.data()) : std::string()});
    }
    return found;
}

OpenResult Win32HidBus::Open(const std::string& path) {
    OpenResult result;
    const std::wstring wide = platform::ToWide(path);
    HANDLE handle = api_.createFile(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        result.osError = static_cast<int>(error);
        result.detail = platform::OsErrorText(result.osError);
        result.failure = ClassifyOpenError(result.osError);
        if (result.failure == OpenFailure::AccessDenied) {
            result.hint = kWin32AccessHint;
        }
        return result;
    }
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    HIDP_CAPS caps{};
    bool known = api_.hidGetPreparsedData(handle, &preparsed) != FALSE;
    if (known) {
        known = api_.hidGetCaps(preparsed, &caps) == static_cast<NTSTATUS>(HIDP_STATUS_SUCCESS);
        api_.hidFreePreparsedData(preparsed);
    }
    // Every transfer is one 65-byte report; a device of other sizes is not the module.
    if (!known || caps.InputReportByteLength != kReportBytes ||
        caps.OutputReportByteLength != kReportBytes) {
        api_.closeHandle(handle);
        result.detail = known ? "its reports are " + std::to_string(caps.InputReportByteLength) +
                                    " bytes in and " + std::to_string(caps.OutputReportByteLength) +
                                    " out, not 65"
                              : "its report sizes cannot be read";
        return result;
    }
    try {
        result.device = std::make_shared<Win32HidDevice>(api_, handle, wide);
    } catch (const std::system_error& e) {
        result.osError = e.code().value();
        result.detail = platform::OsErrorText(result.osError);
    }
    return result;
}

Subscription Win32HidBus::Subscribe(EventHandler handler) {
    Subscription subscription = subscribers_.Add(std::move(handler));
    MutexLock lock(threadMutex_);
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread(&Win32HidBus::Run, this);
        } catch (const std::system_error&) {
            // As the Linux bus: without its thread the bus has no events (the next
            // subscription tries again), never an exception on the session's thread.
            return subscription;
        }
        // Registered before Subscribe returns, so nothing that happens after goes unheard.
        while (!started_) {
            threadReady_.Wait();
        }
    }
    return subscription;
}

void Win32HidBus::Run() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = NoticeWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when an earlier bus registered it
    // Message-only: never shown, needs no desktop, but still receives the notices it
    // registers for.
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, nullptr);
    HDEVNOTIFY notices = nullptr;
    if (window != nullptr) {
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        api_.hidGetHidGuid(&filter.dbcc_classguid);
        notices = api_.registerDeviceNotification(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    {
        MutexLock lock(threadMutex_);
        window_ = window;
        started_ = true;
        threadReady_.SignalAll();
    }
    if (window == nullptr) {
        return;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (notices != nullptr) {
        api_.unregisterDeviceNotification(notices);
    }
}

void Win32HidBus::OnDeviceChange(WPARAM type, LPARAM data) {
    if ((type != DBT_DEVICEARRIVAL && type != DBT_DEVICEREMOVECOMPLETE) || data == 0) {
        return;
    }
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        return;
    }
    const auto* notice = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    // The path's case may differ from the enumerated one; consumers compare it ignoring case.
    std::string path = platform::ToUtf8(notice->dbcc_name);
    DeviceEvent event;
    event.kind =
        type == DBT_DEVICEARRIVAL ? DeviceEvent::Kind::Arrival : DeviceEvent::Kind::Removal;
    event.identity = path;
    event.path = std::move(path);
    subscribers_.Deliver(event);
}

ClaimResult Win32HidBus::ClaimUpdate(const std::string& identity) {
    return ClaimByNamedMutex(identity);
}

}  // namespace verdanthos::link
