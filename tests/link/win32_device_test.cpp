// The Windows device's transfers against a fake of the Windows calls: the error paths a
// test machine never produces.
#include "link/win32/win32_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "link/win32_fake_api.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using link::IoStatus;
using link::Win32HidDevice;
using test::FakeTransfer;
using test::FakeWin32;

// The original code must survive in osError whatever the status. ERROR_OPERATION_ABORTED maps to
// Failed, so the Cancelled that a cancelled read gives is not decided by this mapping.
TEST(Win32IoError, SortsWindowsErrorsIntoStatuses) {
    const struct {
        DWORD error;
        IoStatus status;
    } cases[] = {
        {ERROR_DEVICE_NOT_CONNECTED, IoStatus::Gone},
        {ERROR_BAD_COMMAND, IoStatus::Gone},
        {ERROR_GEN_FAILURE, IoStatus::Gone},
        {ERROR_ACCESS_DENIED, IoStatus::Gone},
        {ERROR_INVALID_FUNCTION, IoStatus::Unsupported},
        {ERROR_INVALID_PARAMETER, IoStatus::Failed},
        {ERROR_OPERATION_ABORTED, IoStatus::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const link::IoResult result = link::Win32IoError(c.error);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.osError, static_cast<int>(c.error));
        EXPECT_EQ(result.count, 0u);
        EXPECT_FALSE(result.detail.empty());
    }
}

// Byte i holds i, so report[5] is 5, and a shifted or cut copy does not compare equal. Byte 0
// stays 0 for the report ID.
Report Numbered() {
    Report report{};
    for (std::size_t i = 1; i < report.size(); ++i) {
        report[i] = static_cast<std::uint8_t>(i);
    }
    return report;
}

// Each transfer gives whether it is pending, its error and its byte count. "short" has no Windows
// error but moved 64 bytes instead of 65, so it must be Failed with osError 0. The numbers 1167, 1
// and 87 are the values of the error constants in the same rows.
TEST(Win32Device, WriteEndsAsTheTransferDid) {
    const struct {
        const char* name;
        FakeTransfer transfer;
        IoStatus status;
        std::uint32_t count;
        int osError;
    } cases[] = {
        {"at once", {false, 0, 65}, IoStatus::Ok, 65, 0},
        {"pending", {true, 0, 65}, IoStatus::Ok, 65, 0},
        {"short", {true, 0, 64}, IoStatus::Failed, 64, 0},
        {"gone at once", {false, ERROR_DEVICE_NOT_CONNECTED, 0}, IoStatus::Gone, 0, 1167},
        {"gone while pending", {true, ERROR_DEVICE_NOT_CONNECTED, 0}, IoStatus::Gone, 0, 1167},
        {"no output reports", {false, ERROR_INVALID_FUNCTION, 0}, IoStatus::Unsupported, 0, 1},
        {"other error", {true, ERROR_INVALID_PARAMETER, 0}, IoStatus::Failed, 0, 87},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWin32 fake;
        fake.write = c.transfer;
        {
            // The inner scope ends the device before the handle count is checked. The lock below
            // is declared after the device, so it is released before the device's destructor runs.
            Win32HidDevice device(fake.Api(), FakeWin32::HandleOf(0));
            const Report report = Numbered();
            const link::IoResult result = device.Write(report);
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.count, c.count);
            EXPECT_EQ(result.osError, c.osError);
            MutexLock lock(fake.mutex);
            ASSERT_EQ(fake.written.size(), 1u);
            // The whole report, report ID 0 first.
            EXPECT_EQ(fake.written[0], std::vector<std::uint8_t>(report.begin(), report.end()));
        }
        MutexLock lock(fake.mutex);
        // Exactly one close, also after a failed transfer: the device owns the handle it was given
        // and releases it once.
        EXPECT_EQ(fake.closed, 1);
    }
}

// Covers reads that end at once; pending ones need a second thread and are tested below. Access
// denied counts as Gone, not as a plain failure.
TEST(Win32Device, ReadEndsAsTheTransferDid) {
    const struct {
        const char* name;
        FakeTransfer transfer;
        IoStatus status;
        std::uint32_t count;
    } cases[] = {
        {"at once", {false, 0, 65}, IoStatus::Ok, 65},
        {"gone at once", {false, ERROR_DEVICE_NOT_CONNECTED, 0}, IoStatus::Gone, 0},
        {"wine's unplug", {false, ERROR_ACCESS_DENIED, 0}, IoStatus::Gone, 0},
        {"other error", {false, ERROR_INVALID_PARAMETER, 0}, IoStatus::Failed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWin32 fake;
        fake.read = c.transfer;
        const Report sent = Numbered();
        fake.input.assign(sent.begin(), sent.end());
        Win32HidDevice device(fake.Api(), FakeWin32::HandleOf(0));
        Report report{};
        const link::IoResult result = device.Read(report);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.count, c.count);
        // Works both ways: the bytes must arrive when the read is Ok, and must not look delivered
        // when it failed, since report started as zeros.
        EXPECT_EQ(report == sent, c.status == IoStatus::Ok);
    }
}

// Runs one Read on another thread; the test ends it through the fake.
struct ReadOnThread {
    // The read starts during construction and writes into this object, so the object must stay
    // where it is.
    explicit ReadOnThread(Win32HidDevice& device)
        : done(std::async(std::launch::async, [&device, this] { return device.Read(report); })) {}
    // Declared before done on purpose: it exists before the thread starts and outlives it, because
    // the future of std::async waits for its task when destroyed. The read must therefore be ended
    // before this object goes out of scope.
    Report report{};
    std::future<link::IoResult> done;
};

// The same pending read is finished in two ways, with error 0 as a delivered report or with the
// error of an unplugged device.
TEST(Win32Device, APendingReadEndsWithTheReportOrTheDevice) {
    const struct {
        const char* name;
        DWORD error;
        IoStatus status;
    } cases[] = {
        {"report", 0, IoStatus::Ok},
        {"unplugged", ERROR_DEVICE_NOT_CONNECTED, IoStatus::Gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWin32 fake;
        fake.read.pending = true;
        const Report sent = Numbered();
        fake.input.assign(sent.begin(), sent.end());
        Win32HidDevice device(fake.Api(), FakeWin32::HandleOf(0));
        ReadOnThread reader(device);
        // The read must be under way before it is completed, otherwise the test would not exercise
        // the pending path.
        ASSERT_TRUE(fake.WaitForPendingRead(10s));
        fake.CompleteRead(c.error);
        ASSERT_EQ(reader.done.wait_for(10s), std::future_status::ready);
        // get() also orders the threads, so reader.report can be read from here on without a lock.
        const link::IoResult result = reader.done.get();
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(reader.report == sent, c.error == 0);
    }
}

// Cancelling is lasting: it ends the pending read and also makes a later Read return Cancelled by
// itself.
TEST(Win32Device, CancelEndsAReadUnderWayAndEveryLaterOne) {
    FakeWin32 fake;
    fake.read.pending = true;
    Win32HidDevice device(fake.Api(), FakeWin32::HandleOf(0));
    ReadOnThread reader(device);
    ASSERT_TRUE(fake.WaitForPendingRead(10s));
    device.CancelRead();
    ASSERT_EQ(reader.done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.done.get().status, IoStatus::Cancelled);
    Report report{};
    // Runs on the test's own thread with the fake still set to pending, so it returns only because
    // the device remembers the cancel.
    EXPECT_EQ(device.Read(report).status, IoStatus::Cancelled);
    MutexLock lock(fake.mutex);
    EXPECT_EQ(fake.cancels, 1);  // the read under way was cancelled, not left pending
    EXPECT_EQ(fake.reads, 1);    // the later read did not reach the device
}

}  // namespace
}  // namespace verdanthos
