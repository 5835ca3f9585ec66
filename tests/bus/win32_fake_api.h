// A Win32Api whose answers the test writes: devices that leave mid-write, refuse access,
// take short writes or have a read cancelled under way, none of which wine produces.
// One fake at a time (the table holds plain function pointers, so the fake is global).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "bus/win32/win32_api.h"

namespace verdanthos::test {

struct FakeInterface {
    std::wstring path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool attributesFail = false;
    DWORD queryOpenError = 0;  // the open with no access rights fails so
    DWORD openError = 0;       // the read/write open fails so
    USHORT inputBytes = 65;
    USHORT outputBytes = 65;
    bool present = true;             // false: unplugged, every open fails as not found
    bool writesStall = false;        // a write stays pending until CancelIoEx (a hung module)
    bool detailOutOfMemory = false;  // reading its details runs out of memory
    std::wstring serial = {};        // what HidD_GetSerialNumberString gives
    bool serialFails = false;        // HidD_GetSerialNumberString fails
};

// How one transfer ends: at once or pending, with this error (0: success) and count.
struct FakeTransfer {
    bool pending = false;
    DWORD error = 0;
    DWORD count = 65;
};

class FakeWin32 {
public:
    FakeWin32();
    ~FakeWin32();
    FakeWin32(const FakeWin32&) = delete;
    FakeWin32& operator=(const FakeWin32&) = delete;

    const link::Win32Api& Api() const { return api_; }
    // A handle as the fake's CreateFileW gives it for interface index i.
    static HANDLE HandleOf(std::size_t index);

    // Set up before use.
    std::vector<FakeInterface> interfaces;
    bool classDevsFail = false;
    FakeTransfer write;
    FakeTransfer read;  // pending: stays so until CompleteRead or CancelIoEx
    // A cancelled read completes this long after CancelIoEx (as the kernel may, still able
    // to write into the buffer and OVERLAPPED until then); 0: at once.
    std::chrono::milliseconds cancelledReadLate{0};
    std::vector<std::uint8_t> input;  // what a successful read delivers

    // Completes the pending read with input (error 0) or the error.
    void CompleteRead(DWORD error);
    // Waits up to the timeout for a read to be pending.
    bool WaitForPendingRead(std::chrono::milliseconds timeout);
    // Waits up to the timeout for a stalled write to be pending.
    bool WaitForPendingWrite(std::chrono::milliseconds timeout);
    // Completes a stalled write, as a module that wakes up again would.
    void CompleteWrite();
    // Marks interface i unplugged (or back).
    void SetPresent(std::size_t index, bool present);

    // What the code under test did.
    Mutex mutex;
    std::vector<std::vector<std::uint8_t>> written GUARDED_BY(mutex);
    std::vector<DWORD> openAccess GUARDED_BY(mutex);  // desired access of each open
    std::vector<DWORD> openFlags GUARDED_BY(mutex);   // flags of each open
    int opened GUARDED_BY(mutex) = 0;
    int closed GUARDED_BY(mutex) = 0;
    int reads GUARDED_BY(mutex) = 0;
    int cancels GUARDED_BY(mutex) = 0;
    int writeCancels GUARDED_BY(mutex) = 0;            // stalled writes CancelIoEx ended
    bool lateReadCompleted GUARDED_BY(mutex) = false;  // a late cancelled read has completed
    int infoListsDestroyed GUARDED_BY(mutex) = 0;
    HWND noticeWindow GUARDED_BY(mutex) = nullptr;
    DEV_BROADCAST_DEVICEINTERFACE_W noticeFilter GUARDED_BY(mutex){};
    int unregistered GUARDED_BY(mutex) = 0;

    // Internal: the pending read, for the fake's functions.
    CondVar changed{mutex};
    OVERLAPPED* pendingRead GUARDED_BY(mutex) = nullptr;
    OVERLAPPED* pendingWrite GUARDED_BY(mutex) = nullptr;
    void* readBuffer GUARDED_BY(mutex) = nullptr;
    std::map<OVERLAPPED*, std::pair<DWORD, DWORD>> results GUARDED_BY(mutex);  // error, count

    std::thread lateCompletion;  // completes a late cancelled read; joined by the destructor

private:
    link::Win32Api api_;
};

// The class GUID the fake's HidD_GetHidGuid gives.
extern const GUID kFakeHidGuid;

}  // namespace verdanthos::test
