#include "link/win32/win32_device.h"

#include <algorithm>
#include <system_error>

#include "platform/platform.h"

namespace verdanthos::link {

IoResult Win32IoError(DWORD error) {
    IoStatus status = IoStatus::Failed;
    switch (error) {
        // The device left the bus (unplugged, or the module restarting). Wine ends a
        // pending read with access denied when its device goes.
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_ACCESS_DENIED:
            status = IoStatus::Gone;
            break;
        case ERROR_INVALID_FUNCTION:
            status = IoStatus::Unsupported;  // e.g. no output reports at all
            break;
        default:
            break;
    }
    const int code = static_cast<int>(error);
    return IoResult{status, 0, code, platform::OsErrorText(code)};
}

namespace {

HANDLE ManualResetEvent() {
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

}  // namespace

Win32HidDevice::Win32HidDevice(const Win32Api& api, HANDLE handle)
    : api_(api),
      handle_(handle),
      readDone_(ManualResetEvent()),
      writeDone_(ManualResetEvent()),
      cancel_(ManualResetEvent()) {
    if (readDone_ == nullptr || writeDone_ == nullptr || cancel_ == nullptr) {
        const DWORD error = GetLastError();
        for (HANDLE event : {readDone_, writeDone_, cancel_}) {
            if (event != nullptr) {
                CloseHandle(event);
            }
        }
        api_.closeHandle(handle_);
        throw std::system_error(static_cast<int>(error), std::system_category(), "CreateEventW");
    }
}

Win32HidDevice::~Win32HidDevice() {
    api_.closeHandle(handle_);
    CloseHandle(cancel_);
    CloseHandle(writeDone_);
    CloseHandle(readDone_);
}

IoResult Win32HidDevice::Write(const Report& report) {
    // Windows wants the report ID first, 0 for a device without numbered reports: the report
    // goes as it is.
    OVERLAPPED overlapped{};
    overlapped.hEvent = writeDone_;
    ResetEvent(writeDone_);
    const auto size = static_cast<DWORD>(report.size());
    if (!api_.writeFile(handle_, report.data(), size, nullptr, &overlapped)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            return Win32IoError(error);
        }
    }
    DWORD written = 0;
    if (!api_.getOverlappedResult(handle_, &overlapped, &written, TRUE)) {
        return Win32IoError(GetLastError());
    }
    return IoResult::Of(written == size ? IoStatus::Ok : IoStatus::Failed, written);
}

IoResult Win32HidDevice::Read(Report& report) {
    if (WaitForSingleObject(cancel_, 0) == WAIT_OBJECT_0) {
        return IoResult::Of(IoStatus::Cancelled, 0);
    }
    Report received{};
    OVERLAPPED overlapped{};
    overlapped.hEvent = readDone_;
    ResetEvent(readDone_);
    const auto size = static_cast<DWORD>(received.size());
    if (!api_.readFile(handle_, received.data(), size, nullptr, &overlapped)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            return Win32IoError(error);
        }
    }
    // The cancel event comes first: when both are set, WaitForMultipleObjects names the
    // lower index, so a close wins over data that arrived at the same moment.
    const HANDLE waits[] = {cancel_, readDone_};
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    DWORD count = 0;
    if (woken != WAIT_OBJECT_0 + 1) {
        const DWORD waitError = GetLastError();
        // Cancelled (or the wait itself failed): the read must be over before its buffer and
        // OVERLAPPED leave this frame.
        api_.cancelIoEx(handle_, &overlapped);
        api_.getOverlappedResult(handle_, &overlapped, &count, TRUE);
        if (woken == WAIT_OBJECT_0) {
            return IoResult::Of(IoStatus::Cancelled, 0);
        }
        return Win32IoError(waitError);
    }
    if (!api_.getOverlappedResult(handle_, &overlapped, &count, FALSE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_OPERATION_ABORTED && WaitForSingleObject(cancel_, 0) == WAIT_OBJECT_0) {
            return IoResult::Of(IoStatus::Cancelled, 0);
        }
        return Win32IoError(error);
    }
    count = std::min(count, size);
    report = received;
    return IoResult::Of(IoStatus::Ok, count);
}

void Win32HidDevice::CancelRead() {
    SetEvent(cancel_);
}

}  // namespace verdanthos::link
