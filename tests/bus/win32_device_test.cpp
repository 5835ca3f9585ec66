// The Windows device's transfers against a fake of the Windows calls: the error paths a
// test machine never produces.
#include "bus/win32/win32_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "bus/win32_fake_api.h"

namespace verdanthos {
namespace {

using namespace std::chrono_literals;
using link::IoStatus;
using link::Win32HidDevice;
using test::FakeTransfer;
using test::FakeWin32;

// Each device under test is built with this path, and OneInterface lists the same one, so the fake
// can tell whether that device's interface is still there.
const std::wstring kPath = L"\\\\?\\hid#vid_1209&pid_7d01#1&2&0#{4d1e55b2}";

// The interface the tests' device was opened from, present or unplugged.
void OneInterface(FakeWin32& fake, bool present = true) {
    // Replaces the whole list, so the entry is at index 0, where a test can go on to adjust it.
    test::FakeInterface entry;
    entry.path = kPath;
    entry.present = present;
    fake.interfaces = {entry};
}

// The rows fall into three groups. "Not connected" is a removal whether or not the interface is
// listed; bad command, general failure and access denied become one only when it is absent; the
// rest give the same status either way.
TEST(Win32IoError, OnlyAnInterfaceThatIsGoneMakesAnAmbiguousErrorARemoval) {
    const struct {
        DWORD error;
        IoStatus present;  // the interface is still there
        IoStatus absent;   // it is not
    } cases[] = {
        {ERROR_DEVICE_NOT_CONNECTED, IoStatus::Gone, IoStatus::Gone},
        {ERROR_BAD_COMMAND, IoStatus::Failed, IoStatus::Gone},
        {ERROR_GEN_FAILURE, IoStatus::Failed, IoStatus::Gone},
        {ERROR_ACCESS_DENIED, IoStatus::Failed, IoStatus::Gone},
        {ERROR_INVALID_FUNCTION, IoStatus::Unsupported, IoStatus::Unsupported},
        {ERROR_INVALID_PARAMETER, IoStatus::Failed, IoStatus::Failed},
        {ERROR_OPERATION_ABORTED, IoStatus::Failed, IoStatus::Failed},
    };
    for (const auto& c : cases) {
        for (const bool present : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.error << (present ? " present" : " absent"));
            const link::IoResult result = link::Win32IoError(c.error, present);
            EXPECT_EQ(result.status, present ? c.present : c.absent);
            // The system's code is kept even where the status was decided by the interface's
            // absence, so the cause can still be reported.
            EXPECT_EQ(result.osError, static_cast<int>(c.error));
            EXPECT_EQ(result.count, 0u);
            EXPECT_FALSE(result.detail.empty());
        }
    }
}

// Byte 0 stays 0 as the report ID and each later byte holds its own index, up to 64 in the last. A
// report that was shifted, cut short or never filled in therefore differs from this one.
Report Numbered() {
    Report report{};
    for (std::size_t i = 1; i < report.size(); ++i) {
        report[i] = static_cast<std::uint8_t>(i);
    }
    return report;
}

// A transfer is given as pending or not, its error and its byte count. The same outcome must come
// back whether the call ends at once or completes later. A short write, 64 of 65 bytes, is a
// failure although the system reports no error, so osError stays 0.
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
        OneInterface(fake);
        fake.write = c.transfer;
        {
            // The device has a scope of its own because it closes the handle when destroyed, and
            // the count is read after that. The lock inside is declared later than the device, so
            // it is released before the device goes.
            Win32HidDevice device(fake.Api(), FakeWin32::HandleOf(0), kPath);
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
        EXPECT_EQ(fake.closed, 1);
    }
}

// The interface stays listed throughout, so the removal here follows from the error code alone.
TEST(Win32Device, ReadEndsAsTheTransferDid) {
    const struct {
        const char* name;
        FakeTransfer transfer;
        IoStatus status;
        std::uint32_t count;
    } cases[] = {
        {"at once", {false, 0, 65}, IoStatus::Ok, 65},
        {"gone at once", {false, ERROR_DEVICE_NOT_CONNECTED, 0}, IoStatus::Gone, 0},
        {"other error", {false, ERROR_INVALID_PARAMETER, 0}, IoStatus::Failed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWin32 fake;
        OneInterface(fake);
        fake.read = c.transfer;
        const Report sent = Numbered();
        fake.input.assign(sent.begin(), sent.end());
        Win32HidDevice device(fake.Api(), FakeWin32::HandleOf(0), kPath);
        // Starts as zeros, which differ from the numbered report, so the comparison below can tell
        // a filled buffer from one a failed read left alone.
        Report report{};
        const link::IoResult result = device.Read(report);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.count, c.count);
        EXPECT_EQ(report == sent, c.status == IoStatus::Ok);
    }
}

// Runs one Read on another thread; the test ends it through the fake.
struct ReadOnThread {
    // The thread writes into this object's own report, so the order of the members matters: report
    // is set up before done starts the thread, and done, destroyed first, waits for the thread
    // before report goes. Declare it after the device, which must outlive the read too.
    explicit ReadOnThread(Win32HidDevice& device)
        : done(std::async(std::launch::async, [&device, this] { return device.Read(report); })) {}
    Report report{};
    std::future<link::IoResult> done;
};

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
        OneInterface(fake);
        // With only pending set, the read stays open until the test completes it.
        fake.read.pending = true;
        const Report sent = Numbered();
        fake.input.assign(sent.begin(), sent.end());
        Win32HidDevice device(fake.Api(), FakeWin32::HandleOf(0), kPath);
        ReadOnThread reader(device);
        // Completing before the read has reached the fake would leave nothing to complete, so the
        // test waits for it first.
        ASSERT_TRUE(fake.WaitForPendingRead(10s));
        fake.CompleteRead(c.error);
        // get() waits without limit, so the result is taken only once it is known to be ready.
        ASSERT_EQ(reader.done.wait_for(10s), std::future_status::ready);
        const link::IoResult result = reader.done.get();
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(reader.report == sent, c.error == 0);
    }
}

// Cancelling is lasting: it ends the read in progress, and a read started afterwards on the same
// device returns Cancelled without a call to the system.
TEST(Win32Device, CancelEndsAReadUnderWayAndEveryLaterOne) {
    FakeWin32 fake;
    OneInterface(fake);
    fake.read.pending = true;
    Win32HidDevice device(fake.Api(), FakeWin32::HandleOf(0), kPath);
    ReadOnThread reader(device);
    ASSERT_TRUE(fake.WaitForPendingRead(10s));
    device.CancelRead();
    ASSERT_EQ(reader.done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.done.get().status, IoStatus::Cancelled);
    Report report{};
    EXPECT_EQ(device.Read(report).status, IoStatus::Cancelled);
    MutexLock lock(fake.mutex);
    EXPECT_EQ(fake.cancels, 1);  // the read under way was cancelled, not left pending
    EXPECT_EQ(fake.reads, 1);    // the later read did not reach the device
}

// The kernel may complete a cancelled read some time after CancelIoEx, writing into the
// read's buffer and OVERLAPPED until then: Read returns only after that completion.
TEST(Win32Device, ACancelledReadReturnsOnlyOnceTheSystemHasCompletedIt) {
    FakeWin32 fake;
    OneInterface(fake);
    fake.read.pending = true;
    // The delay opens a gap between the cancel and its completion. A Read that returned during
    // those 50 ms would find the flag below still false.
    fake.cancelledReadLate = 50ms;
    Win32HidDevice device(fake.Api(), FakeWin32::HandleOf(0), kPath);
    ReadOnThread reader(device);
    ASSERT_TRUE(fake.WaitForPendingRead(10s));
    device.CancelRead();
    ASSERT_EQ(reader.done.wait_for(10s), std::future_status::ready);
    bool completedFirst = false;
    {
        // Sampled as soon as the result is ready; any wait before this would give a late
        // completion time to hide an early return.
        MutexLock lock(fake.mutex);
        completedFirst = fake.lateReadCompleted;
    }
    EXPECT_TRUE(completedFirst) << "Read returned while the system could still write into it";
    EXPECT_EQ(reader.done.get().status, IoStatus::Cancelled);
}

// Whether an ambiguous error ended the transfer of a device that is still there (one
// refused report: the update's retry rules go on) or of one that left (wine's unplug).
TEST(Win32Device, AnAmbiguousErrorIsARemovalOnlyWhenTheInterfaceIsGone) {
    // Three errors, two ways for the write to end and two states of the interface make twelve
    // runs. Only the interface's state may change the expected status.
    for (const DWORD error : {ERROR_ACCESS_DENIED, ERROR_GEN_FAILURE, ERROR_BAD_COMMAND}) {
        for (const bool pending : {false, true}) {
            for (const bool present : {true, false}) {
                SCOPED_TRACE(testing::Message() << error << (pending ? " pending" : " at once")
                                                << (present ? " present" : " absent"));
                const IoStatus expected = present ? IoStatus::Failed : IoStatus::Gone;
                FakeWin32 fake;
                OneInterface(fake, present);
                fake.write = {pending, error, 0};
                // The read fails at once in each run; pending varies for the write alone.
                fake.read = {false, error, 0};
                Win32HidDevice device(fake.Api(), FakeWin32::HandleOf(0), kPath);
                const link::IoResult written = device.Write(Numbered());
                EXPECT_EQ(written.status, expected);
                EXPECT_EQ(written.osError, static_cast<int>(error));
                Report report{};
                const link::IoResult read = device.Read(report);
                EXPECT_EQ(read.status, expected);
                EXPECT_EQ(read.osError, static_cast<int>(error));
            }
        }
    }
}

// Runs one Write on another thread; the test ends it through the device.
struct WriteOnThread {
    // The report is a temporary that lives until Write returns on that thread, so unlike the
    // reader this needs no buffer of its own. The device must still outlive it.
    explicit WriteOnThread(Win32HidDevice& device)
        : done(std::async(std::launch::async, [&device] { return device.Write(Numbered()); })) {}
    std::future<link::IoResult> done;
};

// The stalled write would never end by itself, so its return shows that CancelWrite reached it. As
// with reads, the cancel also holds for later writes.
TEST(Win32Device, CancelWriteEndsAWriteThatNeverCompletesAndEveryLaterOne) {
    FakeWin32 fake;
    OneInterface(fake);
    fake.interfaces[0].writesStall = true;
    Win32HidDevice device(fake.Api(), FakeWin32::HandleOf(0), kPath);
    WriteOnThread writer(device);
    // Makes sure the cancel meets a write already under way; otherwise the test would show only
    // that later writes are refused.
    ASSERT_TRUE(fake.WaitForPendingWrite(10s));
    device.CancelWrite();
    ASSERT_EQ(writer.done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(writer.done.get().status, IoStatus::Cancelled);
    EXPECT_EQ(device.Write(Numbered()).status, IoStatus::Cancelled);
    MutexLock lock(fake.mutex);
    EXPECT_EQ(fake.writeCancels, 1);     // the write under way was cancelled on the device
    EXPECT_EQ(fake.written.size(), 1u);  // the later write did not reach it
    // The cancelled write has been taken back from the system, so nothing still refers to its
    // report or OVERLAPPED after Write returned.
    EXPECT_EQ(fake.pendingWrite, nullptr);
}

}  // namespace
}  // namespace verdanthos
