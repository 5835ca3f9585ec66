/*
 * Answers the Windows device calls from data a test has set, through plain functions that reach
 * the one live FakeWin32 by a file-wide pointer. Enumeration hands out interface indices, and
 * handles and preparsed data are those indices plus a base, so later calls find their entry by
 * subtraction. A transfer ends as an entry in results, keyed by its OVERLAPPED; OverlappedResult
 * waits for that entry and takes it out. Stalled writes and pending reads are parked until a
 * cancel or the test ends them. The mutex guards transfers and records, but the enumeration and
 * HID queries read interfaces without it, so the list must be filled beforehand.
 */
#include "bus/win32_fake_api.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace verdanthos::test {

const GUID kFakeHidGuid = {
    0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

namespace {

// Set by the constructor and cleared by the destructor. The functions below use it without a null
// check, so the table may only be called while a FakeWin32 lives.
FakeWin32* g_fake = nullptr;
const HDEVINFO kInfoSet = reinterpret_cast<HDEVINFO>(static_cast<std::uintptr_t>(0x5e7));
// Index 0 becomes handle 0x1000, so a valid handle is never null. The values are only computed
// with, not dereferenced.
constexpr std::uintptr_t kHandleBase = 0x1000;
constexpr std::uintptr_t kPreparsedBase = 0x2000;

// The subtraction is unsigned: a handle below the base, such as null, wraps to a huge index, which
// InterfaceOf then rejects by its range check.
std::size_t IndexOf(HANDLE handle) {
    return reinterpret_cast<std::uintptr_t>(handle) - kHandleBase;
}

// The result points into the vector, so it holds only while interfaces is not resized.
FakeInterface* InterfaceOf(HANDLE handle) {
    const std::size_t index = IndexOf(handle);
    return index < g_fake->interfaces.size() ? &g_fake->interfaces[index] : nullptr;
}

void WINAPI GetHidGuid(LPGUID guid) {
    *guid = kFakeHidGuid;
}

// Failure is INVALID_HANDLE_VALUE, not null, as with the real call. The flags must be exactly
// these two; an extra one fails too.
HDEVINFO WINAPI GetClassDevs(const GUID* guid, PCWSTR, HWND, DWORD flags) {
    if (g_fake->classDevsFail || *guid != kFakeHidGuid ||
        flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return kInfoSet;
}

BOOL WINAPI EnumInterfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID*, DWORD index,
                           PSP_DEVICE_INTERFACE_DATA data) {
    // A wrong set or cbSize gives the same error as the end of the list, so the caller then sees
    // no interfaces at all.
    if (set != kInfoSet || data->cbSize != sizeof *data || index >= g_fake->interfaces.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    // Reserved carries the index to GetDetail, which has no other way to tell which interface is
    // meant.
    data->Reserved = index;
    return TRUE;
}

BOOL WINAPI GetDetail(HDEVINFO, PSP_DEVICE_INTERFACE_DATA data,
                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size, PDWORD required,
                      PSP_DEVINFO_DATA) {
    // The exception leaves through the call itself, so the caller has to unwind with its info set
    // still open.
    if (g_fake->interfaces[data->Reserved].detailOutOfMemory) {
        throw std::bad_alloc();
    }
    const std::wstring& path = g_fake->interfaces[data->Reserved].path;
    // Counts the header up to DevicePath plus the text with its NUL. With the path at offset 4 and
    // two-byte characters, a path of 10 characters needs 4 + 11 * 2 = 26 bytes.
    const DWORD needed =
        static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                           (path.size() + 1) * sizeof(wchar_t));
    // Written before the size check, so that a first call with a null detail fails but still
    // learns the size to allocate.
    if (required != nullptr) {
        *required = needed;
    }
    if (detail == nullptr || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // cbSize must be the size of the fixed structure, not of the larger buffer allocated for the
    // path.
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

BOOL WINAPI DestroyInfoList(HDEVINFO set) {
    MutexLock lock(g_fake->mutex);
    g_fake->infoListsDestroyed += set == kInfoSet ? 1 : 0;
    return TRUE;
}

HANDLE WINAPI CreateFile(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                         DWORD flags, HANDLE) {
    // Access and flags are recorded for failed attempts too, while opened counts successes only.
    // The lock also covers present, which SetPresent may change during a run.
    MutexLock lock(g_fake->mutex);
    g_fake->openAccess.push_back(access);
    g_fake->openFlags.push_back(flags);
    for (std::size_t i = 0; i < g_fake->interfaces.size(); ++i) {
        const FakeInterface& entry = g_fake->interfaces[i];
        // Paths compare without regard to case. With duplicate paths the first entry decides, even
        // when its open fails.
        if (_wcsicmp(entry.path.c_str(), name) != 0) {
            continue;
        }
        // Being unplugged outranks the planned errors. Otherwise an open with access 0 takes
        // queryOpenError and one with rights takes openError, so a device can be listed yet refuse
        // use.
        const DWORD error = !entry.present ? ERROR_FILE_NOT_FOUND
                            : access == 0  ? entry.queryOpenError
                                           : entry.openError;
        if (error != 0) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        ++g_fake->opened;
        return FakeWin32::HandleOf(i);
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI Close(HANDLE) {
    MutexLock lock(g_fake->mutex);
    ++g_fake->closed;
    return TRUE;
}

BOOLEAN WINAPI GetAttributes(HANDLE handle, PHIDD_ATTRIBUTES attributes) {
    const FakeInterface* entry = InterfaceOf(handle);
    // The caller must have set Size beforehand. This failure leaves the last error untouched.
    if (entry == nullptr || entry->attributesFail || attributes->Size != sizeof *attributes) {
        return FALSE;
    }
    attributes->VendorID = entry->vendorId;
    attributes->ProductID = entry->productId;
    return TRUE;
}

// Copies as much as fits, as the real call does with the device's string: a text that
// fills the buffer comes without its NUL.
BOOLEAN WINAPI GetSerial(HANDLE handle, PVOID buffer, ULONG bytes) {
    const FakeInterface* entry = InterfaceOf(handle);
    if (entry == nullptr || entry->serialFails) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // For the serial AB, an 8-byte buffer takes min(3, 4) = 3 units including the NUL, while a
    // 4-byte buffer takes 2 and has no NUL.
    const std::size_t units =
        std::min<std::size_t>(entry->serial.size() + 1, bytes / sizeof(wchar_t));
    std::memcpy(buffer, entry->serial.c_str(), units * sizeof(wchar_t));
    return TRUE;
}

// Moves the index to the other base: handle 0x1001 becomes 0x2001, which GetCaps turns back into
// index 1. Nothing is allocated, so FreePreparsed has nothing to release.
BOOLEAN WINAPI GetPreparsed(HANDLE handle, PHIDP_PREPARSED_DATA* preparsed) {
    *preparsed = reinterpret_cast<PHIDP_PREPARSED_DATA>(kPreparsedBase + IndexOf(handle));
    return TRUE;
}

BOOLEAN WINAPI FreePreparsed(PHIDP_PREPARSED_DATA) {
    return TRUE;
}

NTSTATUS WINAPI GetCaps(PHIDP_PREPARSED_DATA preparsed, PHIDP_CAPS caps) {
    const auto index = reinterpret_cast<std::uintptr_t>(preparsed) - kPreparsedBase;
    *caps = HIDP_CAPS{};
    caps->InputReportByteLength = g_fake->interfaces[index].inputBytes;
    caps->OutputReportByteLength = g_fake->interfaces[index].outputBytes;
    return static_cast<NTSTATUS>(HIDP_STATUS_SUCCESS);
}

// Ends a transfer as planned; a pending one completes before the caller waits, unless
// it is a read, which stays pending for the test to end.
BOOL Transfer(const FakeTransfer& plan, OVERLAPPED* overlapped, bool isRead)
    REQUIRES(g_fake->mutex) {
    if (!plan.pending) {
        // An immediate failure posts no result and sets no event; the caller learns of it from the
        // last error alone.
        if (plan.error != 0) {
            SetLastError(plan.error);
            return FALSE;
        }
        // Immediate success posts a result as well, so the caller can fetch the count through
        // OverlappedResult in both cases.
        g_fake->results[overlapped] = {0, plan.count};
        SetEvent(overlapped->hEvent);
        return TRUE;
    }
    // A parked read ignores the plan's error here; CompleteRead or CancelIo decides how it ends.
    if (isRead) {
        g_fake->pendingRead = overlapped;
    } else {
        g_fake->results[overlapped] = {plan.error, plan.count};
        SetEvent(overlapped->hEvent);
    }
    g_fake->changed.SignalAll();
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL WINAPI Write(HANDLE handle, LPCVOID data, DWORD size, LPDWORD, LPOVERLAPPED overlapped) {
    MutexLock lock(g_fake->mutex);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Recorded before the outcome is known, so failed, stalled and later cancelled writes appear
    // in written too.
    g_fake->written.emplace_back(bytes, bytes + size);
    const FakeInterface* entry = InterfaceOf(handle);
    // A stall takes precedence over the write plan and posts no result, so only CompleteWrite or
    // CancelIo can end it.
    if (entry != nullptr && entry->writesStall) {
        g_fake->pendingWrite = overlapped;
        g_fake->changed.SignalAll();
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    return Transfer(g_fake->write, overlapped, false);
}

BOOL WINAPI Read(HANDLE, LPVOID data, DWORD size, LPDWORD, LPOVERLAPPED overlapped) {
    MutexLock lock(g_fake->mutex);
    ++g_fake->reads;
    // Kept so that CompleteRead can fill the buffer after this call has returned.
    g_fake->readBuffer = data;
    if (g_fake->read.error == 0) {
        std::memcpy(data, g_fake->input.data(), std::min<std::size_t>(size, g_fake->input.size()));
    }
    return Transfer(g_fake->read, overlapped, true);
}

BOOL WINAPI OverlappedResult(HANDLE, LPOVERLAPPED overlapped, LPDWORD count, BOOL wait) {
    MutexLock lock(g_fake->mutex);
    // The limit turns a transfer that nobody completes into ERROR_IO_INCOMPLETE instead of a hung
    // test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A wake-up may belong to another transfer, so the loop looks for this OVERLAPPED again each
    // time. Without wait there is a single look.
    while (wait && g_fake->results.count(overlapped) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        g_fake->changed.WaitUntil(deadline);
    }
    const auto it = g_fake->results.find(overlapped);
    if (it == g_fake->results.end()) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    // Copies the pair, because the erase ends the entry. Removing it lets the same OVERLAPPED
    // serve the next transfer without finding an old result.
    const auto [error, done] = it->second;
    g_fake->results.erase(it);
    *count = done;
    if (error != 0) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI CancelIo(HANDLE, LPOVERLAPPED overlapped) {
    MutexLock lock(g_fake->mutex);
    ++g_fake->cancels;
    // A null or unknown OVERLAPPED matches neither parked transfer and fails with ERROR_NOT_FOUND,
    // though cancels has counted it.
    if (overlapped != nullptr && g_fake->pendingWrite == overlapped) {
        ++g_fake->writeCancels;
        g_fake->pendingWrite = nullptr;
    } else if (overlapped != nullptr && g_fake->pendingRead == overlapped) {
        g_fake->pendingRead = nullptr;
        if (g_fake->cancelledReadLate.count() > 0) {
            FakeWin32* const fake = g_fake;
            // The read is no longer pending but has no result yet, so the caller must keep its
            // OVERLAPPED alive until this thread has written to it. A second cancel meanwhile
            // finds nothing.
            fake->lateCompletion = std::thread([fake, overlapped] {
                // The device's own pace: the completion comes when it comes.
                std::this_thread::sleep_for(fake->cancelledReadLate);
                MutexLock late(fake->mutex);
                fake->results[overlapped] = {ERROR_OPERATION_ABORTED, 0};
                fake->lateReadCompleted = true;
                SetEvent(overlapped->hEvent);
                fake->changed.SignalAll();
            });
            return TRUE;
        }
    } else {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    // A cancelled transfer still ends as a completion, with the abort error, which the caller
    // collects through OverlappedResult.
    g_fake->results[overlapped] = {ERROR_OPERATION_ABORTED, 0};
    SetEvent(overlapped->hEvent);
    g_fake->changed.SignalAll();
    return TRUE;
}

HDEVNOTIFY WINAPI RegisterNotices(HANDLE recipient, LPVOID filter, DWORD flags) {
    MutexLock lock(g_fake->mutex);
    if (flags != DEVICE_NOTIFY_WINDOW_HANDLE) {
        return nullptr;
    }
    g_fake->noticeWindow = static_cast<HWND>(recipient);
    // Copies the filter, so a test can inspect it after the caller's own is gone.
    g_fake->noticeFilter = *static_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
    g_fake->changed.SignalAll();
    return reinterpret_cast<HDEVNOTIFY>(static_cast<std::uintptr_t>(0x9071));
}

BOOL WINAPI UnregisterNotices(HDEVNOTIFY notices) {
    MutexLock lock(g_fake->mutex);
    g_fake->unregistered += reinterpret_cast<std::uintptr_t>(notices) == 0x9071 ? 1 : 0;
    return TRUE;
}

}  // namespace

// The entries are positional, so their order has to follow the members of Win32Api.
FakeWin32::FakeWin32()
    : api_{&GetHidGuid,   &GetClassDevs,    &EnumInterfaces,
           &GetDetail,    &DestroyInfoList, &GetAttributes,
           &GetSerial,    &CreateFile,      &Close,
           &GetPreparsed, &FreePreparsed,   &GetCaps,
           &Read,         &Write,           &OverlappedResult,
           &CancelIo,     &RegisterNotices, &UnregisterNotices} {
    g_fake = this;
    input.assign(65, 0);
}

FakeWin32::~FakeWin32() {
    // The thread uses the mutex, results and condition variable, so it must finish before these
    // members are destroyed.
    if (lateCompletion.joinable()) {
        lateCompletion.join();
    }
    g_fake = nullptr;
}

HANDLE FakeWin32::HandleOf(std::size_t index) {
    return reinterpret_cast<HANDLE>(kHandleBase + index);
}

void FakeWin32::CompleteRead(DWORD error) {
    MutexLock lock(mutex);
    if (pendingRead == nullptr) {
        return;
    }
    if (error == 0) {
        // The size given to Read is not kept, so a pending read needs a buffer for up to 65 bytes.
        // Copying again here delivers input changed since the read began.
        std::memcpy(readBuffer, input.data(), std::min<std::size_t>(65, input.size()));
    }
    results[pendingRead] = {error, error == 0 ? read.count : 0};
    SetEvent(pendingRead->hEvent);
    pendingRead = nullptr;
    changed.SignalAll();
}

bool FakeWin32::WaitForPendingWrite(std::chrono::milliseconds timeout) {
    MutexLock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pendingWrite == nullptr && std::chrono::steady_clock::now() < deadline) {
        changed.WaitUntil(deadline);
    }
    // Tests the state rather than the clock, so a write that arrives right at the deadline still
    // counts.
    return pendingWrite != nullptr;
}

void FakeWin32::CompleteWrite() {
    MutexLock lock(mutex);
    if (pendingWrite == nullptr) {
        return;
    }
    results[pendingWrite] = {0, 65};
    SetEvent(pendingWrite->hEvent);
    pendingWrite = nullptr;
    changed.SignalAll();
}

void FakeWin32::SetPresent(std::size_t index, bool present) {
    MutexLock lock(mutex);
    // Affects later opens only; transfers on a handle already open do not look at present. An
    // index out of range throws.
    interfaces.at(index).present = present;
}

bool FakeWin32::WaitForPendingRead(std::chrono::milliseconds timeout) {
    MutexLock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pendingRead == nullptr && std::chrono::steady_clock::now() < deadline) {
        changed.WaitUntil(deadline);
    }
    return pendingRead != nullptr;
}

}  // namespace verdanthos::test
