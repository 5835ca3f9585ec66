#include "bus/win32/win32_device.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace verdanthos::link {

IoResult Win32IoError(DWORD error, bool interfacePresent) {
    IoStatus status = IoStatus::Failed;
    switch (error) {
        // The device left the bus (unplugged, or the module restarting).
        case ERROR_DEVICE_NOT_CONNECTED:
            status = IoStatus::Gone;
            break;
        // Ambiguous: a device going away ends its transfers so (wine ends a pending read
        // with access denied), but so does a device that refuses one report.
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_ACCESS_DENIED:
            status = interfacePresent ? IoStatus::Failed : IoStatus::Gone;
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

bool Ambiguous(DWORD error) {
    return error == ERROR_BAD_COMMAND || error == ERROR_GEN_FAILURE || error == ERROR_ACCESS_DENIED;
}

}  // namespace

Win32HidDevice::Win32HidDevice(const Win32Api& api, HANDLE handle, std::wstring path)
    : api_(api),
      handle_(handle),
      path_(std::move(path)),
      readDone_(ManualResetEvent()),
      writeDone_(ManualResetEvent()),
      cancel_(ManualResetEvent()),
      closing_(ManualResetEvent()) {
    if (readDone_ == nullptr || writeDone_ == nullptr || cancel_ == nullptr ||
        closing_ == nullptr) {
        const DWORD error = GetLastError();
        for (HANDLE event : {readDone_, writeDone_, cancel_, closing_}) {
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
    CloseHandle(closing_);
    CloseHandle(cancel_);
    CloseHandle(writeDone_);
    CloseHandle(readDone_);
}

bool Win32HidDevice::InterfacePresent() const {
    if (path_.empty()) {
        return true;  // nothing to look for: the code alone decides
    }
    HANDLE probe = api_.createFile(path_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return false;
    }
    api_.closeHandle(probe);
    return true;
}

IoResult Win32HidDevice::Failure(DWORD error) const {
    return Win32IoError(error, !Ambiguous(error) || InterfacePresent());
}

IoResult Win32HidDevice::Write(const Report& report) {
    if (WaitForSingleObject(closing_, 0) == WAIT_OBJECT_0) {
        return IoResult::Of(IoStatus::Cancelled, 0);
    }
    // Windows wants the report ID first, 0 for a device without numbered reports: the report
    // goes as it is.
    OVERLAPPED overlapped{};
    overlapped.hEvent = writeDone_;
    ResetEvent(writeDone_);
    const auto size = static_cast<DWORD>(report.size());
    if (!api_.writeFile(handle_, report.data(), size, nullptr, &overlapped)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            return Failure(error);
        }
    }
    // A module that stops taking output reports never completes the write: closing the
    // device must be able to end it, or the writer would hold the device for good.
    const HANDLE waits[] = {closing_, writeDone_};
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    DWORD written = 0;
    if (woken != WAIT_OBJECT_0 + 1) {
        const DWORD waitError = GetLastError();
        // The report and OVERLAPPED must not leave this frame while the write is pending.
        api_.cancelIoEx(handle_, &overlapped);
        api_.getOverlappedResult(handle_, &overlapped, &written, TRUE);
        if (woken == WAIT_OBJECT_0) {
            return IoResult::Of(IoStatus::Cancelled, 0);
        }
        return Win32IoError(waitError, true);
    }
    if (!api_.getOverlappedResult(handle_, &overlapped, &written, FALSE)) {
        return Failure(GetLastError());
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
            return Failure(error);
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
        return Win32IoError(waitError, true);
    }
    if (!api_.getOverlappedResult(handle_, &overlapped, &count, FALSE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_OPERATION_ABORTED && WaitForSingleObject(cancel_, 0) == WAIT_OBJECT_0) {
            return IoResult::Of(IoStatus::Cancelled, 0);
        }
        return Failure(error);
    }
    count = std::min(count, size);
    report = received;
    return IoResult::Of(IoStatus::Ok, count);
}

void Win32HidDevice::CancelRead() {
    SetEvent(cancel_);
}

void Win32HidDevice::CancelWrite() {
    SetEvent(closing_);
}

}  // namespace verdanthos::link
