// The Windows bus: enumeration and opening against a fake of the Windows calls, notices
// through its real message-only window, and the real calls under wine.
#include "bus/win32/win32_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "bus/win32_fake_api.h"
#include "platform/wide_text.h"

namespace verdanthos {
namespace {

using link::DeviceEvent;
using link::Win32HidBus;
using test::FakeInterface;
using test::FakeWin32;
using ::testing::HasSubstr;

// The same identifiers are spelled out in kModulePath. The test with the real calls expects no
// attached device to carry them, so it fails on a machine where such a module is plugged in.
constexpr std::uint16_t kVid = 0xF0E1;
constexpr std::uint16_t kPid = 0x5A01;
const wchar_t* const kModulePath =
    L"\\\\?\\hid#vid_f0e1&pid_5a01#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(Win32Bus, EnumerationListsTheInterfacesWhoseAttributesCanBeRead) {
    FakeWin32 fake;
    fake.interfaces = {
        {L"\\\\?\\hid#keyboard", 0x046D, 0xC31C},
        {kModulePath, kVid, kPid},
        {L"\\\\?\\hid#no-attributes", 1, 2, /*attributesFail=*/true},
        {L"\\\\?\\hid#unopenable", 3, 4, false, /*queryOpenError=*/ERROR_SHARING_VIOLATION},
    };
    // The bus gets its Windows calls from the fake, so the listing must be filled in before
    // Enumerate runs.
    Win32HidBus bus(fake.Api());
    const auto found = bus.Enumerate();
    // Two of the four drop out without ending the scan: one opens but its attributes cannot be
    // read, the other cannot be opened at all. The order of the rest is kept.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, "\\\\?\\hid#keyboard");
    EXPECT_EQ(found[0].vendorId, 0x046D);
    EXPECT_EQ(found[1].path, platform::ToUtf8(kModulePath));
    EXPECT_EQ(found[1].identity, found[1].path);
    EXPECT_EQ(found[1].vendorId, kVid);
    EXPECT_EQ(found[1].productId, kPid);
    MutexLock lock(fake.mutex);
    // Every query open asked for no access rights, and every handle was closed again.
    EXPECT_THAT(fake.openAccess, ::testing::Each(0u));
    // The keyboard, the module and the interface without attributes were opened; the sharing
    // violation yields no handle. Equal counts show that the handle whose attributes failed was
    // closed as well.
    EXPECT_EQ(fake.opened, 3);
    EXPECT_EQ(fake.closed, fake.opened);
    EXPECT_EQ(fake.infoListsDestroyed, 1);
}

// A missing serial never costs the interface its place in the listing: a failed call and an empty
// string both leave the field empty. The second row checks the conversion: U+00C4 becomes C3 84
// and U+4E2D becomes E4 B8 AD.
TEST(Win32Bus, TheSerialIsTheDevicesStringInUtf8OrNothing) {
    const struct {
        const char* name;
        std::wstring serial;
        bool fails;
        std::string expected;
    } cases[] = {
        {"a serial", L"VD0042", false, "VD0042"},
        {"beyond ASCII", L"\u00C4-\u4E2D", false, "\xC3\x84-\xE4\xB8\xAD"},
        {"the call fails", L"VD0042", true, ""},
        {"an empty string", L"", false, ""},
        // Longer than USB allows: cut at 126 units, not read past the buffer.
        {"fills the buffer", std::wstring(200, L'7'), false, std::string(126, '7')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWin32 fake;
        FakeInterface module{kModulePath, kVid, kPid};
        module.serial = c.serial;
        module.serialFails = c.fails;
        fake.interfaces = {module};
        Win32HidBus bus(fake.Api());
        const auto found = bus.Enumerate();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].serial, c.expected);
        EXPECT_EQ(found[0].identity, platform::ToUtf8(kModulePath));  // the serial is no identity
        MutexLock lock(fake.mutex);
        EXPECT_EQ(fake.closed, fake.opened);
    }
}

// The failure comes at the second interface, after the first has been listed, so both the set and
// any handle must be released while the exception passes through Enumerate, not only on its normal
// way out.
TEST(Win32Bus, TheInterfaceSetIsDestroyedWhenTheScanRunsOutOfMemory) {
    FakeWin32 fake;
    fake.interfaces = {{kModulePath, kVid, kPid}, {L"\\\\?\\hid#huge", 1, 2}};
    fake.interfaces[1].detailOutOfMemory = true;
    Win32HidBus bus(fake.Api());
    EXPECT_THROW(bus.Enumerate(), std::bad_alloc);
    MutexLock lock(fake.mutex);
    EXPECT_EQ(fake.infoListsDestroyed, 1);
    EXPECT_EQ(fake.closed, fake.opened);
}

// An interface is there to be found, so the empty result can only come from the failed call for
// the set. That failure is an empty listing, not an exception.
TEST(Win32Bus, NoInterfaceSetMeansNoInterfaces) {
    FakeWin32 fake;
    fake.interfaces = {{kModulePath, kVid, kPid}};
    fake.classDevsFail = true;
    Win32HidBus bus(fake.Api());
    EXPECT_TRUE(bus.Enumerate().empty());
}

// Two kinds of refusal are covered. Either the open itself fails and osError carries the system's
// code, or it succeeds and the report sizes are wrong: osError is then 0 and the detail names both
// sizes. Input and output must both be 65 bytes, so 9 in and 65 out is refused.
TEST(Win32Bus, OpenGivesTheDeviceOrTheReason) {
    const struct {
        const char* name;
        DWORD openError;
        USHORT inputBytes;
        USHORT outputBytes;
        bool opens;
        int osError;
        link::OpenFailure failure;  // when it does not open
        const char* detail;
        const char* hint;
    } cases[] = {
        {"sound module", 0, 65, 65, true, 0, link::OpenFailure::Failed, "", ""},
        {"held by another program", ERROR_ACCESS_DENIED, 65, 65, false, 5,
         link::OpenFailure::AccessDenied, "", link::kWin32AccessHint},
        {"gone", ERROR_FILE_NOT_FOUND, 65, 65, false, 2, link::OpenFailure::NotFound, "", ""},
        {"shared no further", ERROR_SHARING_VIOLATION, 65, 65, false, 32, link::OpenFailure::Busy,
         "", ""},
        {"short input reports", 0, 9, 65, false, 0, link::OpenFailure::Failed,
         "9 bytes in and 65 out", ""},
        {"short output reports", 0, 65, 33, false, 0, link::OpenFailure::Failed,
         "65 bytes in and 33 out", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWin32 fake;
        FakeInterface module{kModulePath, kVid, kPid};
        module.openError = c.openError;
        module.inputBytes = c.inputBytes;
        module.outputBytes = c.outputBytes;
        fake.interfaces = {module};
        Win32HidBus bus(fake.Api());
        link::OpenResult result = bus.Open(platform::ToUtf8(kModulePath));
        EXPECT_EQ(result.device != nullptr, c.opens);
        EXPECT_EQ(result.osError, c.osError);
        // The failure kind has a meaning only when there is no device, so it is not compared for
        // the row that opens.
        if (!c.opens) {
            EXPECT_EQ(result.failure, c.failure);
        }
        EXPECT_THAT(result.detail, HasSubstr(c.detail));
        // HasSubstr("") matches any text, so this is the check that holds the rows with an empty
        // expected detail: each refusal must say something, and a success must say nothing.
        EXPECT_EQ(result.detail.empty(), c.opens);
        EXPECT_EQ(result.hint, c.hint);
        // The device keeps its handle open for as long as it lives. Without this reset the row
        // that opens would still show one handle not closed below.
        result.device.reset();
        MutexLock lock(fake.mutex);
        // One open per attempt, asking for reading and writing together and for overlapped
        // transfers. The size check uses that same handle and does not open a second one.
        ASSERT_EQ(fake.openAccess.size(), 1u);
        EXPECT_EQ(fake.openAccess[0], static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
        EXPECT_EQ(fake.openFlags[0], static_cast<DWORD>(FILE_FLAG_OVERLAPPED));
        EXPECT_EQ(fake.closed, fake.opened);  // refused or released, the handle is closed
    }
}

// A WM_DEVICECHANGE notice as Windows builds it: the name runs past the structure.
std::vector<std::uint64_t> Notice(DWORD deviceType, const std::wstring& name) {
    // Counts the terminating null too. With a name of 3 characters, 28 bytes come before it and 4
    // * 2 follow, 36 in all.
    const std::size_t bytes =
        offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (name.size() + 1) * sizeof(wchar_t);
    // Eight-byte elements keep the buffer aligned for the structure laid over it, and the division
    // rounds up: 36 bytes take 5 elements. They start as zero, which supplies the null that the
    // copy below leaves out.
    std::vector<std::uint64_t> buffer((bytes + 7) / 8);
    auto* notice = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(buffer.data());
    notice->dbcc_size = static_cast<DWORD>(bytes);
    notice->dbcc_devicetype = deviceType;
    notice->dbcc_classguid = test::kFakeHidGuid;
    std::copy(name.begin(), name.end(), notice->dbcc_name);
    return buffer;
}

// Two subscribers share one bus and one registration. Of the four notices sent, only the arrival
// and the removal of an interface count: one of the others has the wrong event type, the other the
// wrong device type. Each subscriber must therefore hear exactly two events, in the order sent.
TEST(Win32Bus, InterfaceNoticesReachEverySubscriberOnTheBusThread) {
    FakeWin32 fake;
    std::vector<DeviceEvent> heard[2];
    std::thread::id handlerThread;
    {
        // The inner scope ends the subscriptions and then the bus before the results are checked,
        // because the unregistering counted at the end happens only when the bus goes.
        Win32HidBus bus(fake.Api());
        auto first = bus.Subscribe([&](const DeviceEvent& e) {
            heard[0].push_back(e);
            handlerThread = std::this_thread::get_id();
        });
        auto second = bus.Subscribe([&](const DeviceEvent& e) { heard[1].push_back(e); });
        HWND window = nullptr;
        {
            // The window is copied out under the lock and the lock released before any notice is
            // sent, so the mutex is not held while SendMessage waits for the bus's thread.
            MutexLock lock(fake.mutex);
            // Registered before Subscribe returned, for HID interfaces only.
            window = fake.noticeWindow;
            EXPECT_EQ(fake.noticeFilter.dbcc_devicetype,
                      static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
            EXPECT_EQ(fake.noticeFilter.dbcc_classguid, test::kFakeHidGuid);
        }
        ASSERT_NE(window, nullptr);
        // Upper case on purpose: the events must carry the path as the notice spelled it, with no
        // folding of case.
        const std::wstring upper = L"\\\\?\\HID#VID_F0E1&PID_5A01#7&1A2B3C4D&0&0000#{X}";
        const struct {
            WPARAM type;
            DWORD deviceType;
        } notices[] = {
            {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE},
            {DBT_DEVNODES_CHANGED, DBT_DEVTYP_DEVICEINTERFACE},  // wine sends these too
            {DBT_DEVICEARRIVAL, DBT_DEVTYP_HANDLE},
            {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE},
        };
        for (const auto& n : notices) {
            auto notice = Notice(n.deviceType, upper);
            // SendMessage returns once the bus's thread has handled the notice.
            SendMessageW(window, WM_DEVICECHANGE, n.type, reinterpret_cast<LPARAM>(notice.data()));
        }
    }
    const std::string path =
        platform::ToUtf8(L"\\\\?\\HID#VID_F0E1&PID_5A01#7&1A2B3C4D&0&0000#{X}");
    for (const auto& events : heard) {
        // Stops here on a wrong count, since the lines below index both events.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].kind, DeviceEvent::Kind::Arrival);
        EXPECT_EQ(events[1].kind, DeviceEvent::Kind::Removal);
        for (const auto& e : events) {
            EXPECT_EQ(e.path, path);
            EXPECT_EQ(e.identity, path);
        }
    }
    EXPECT_NE(handlerThread, std::this_thread::get_id());
    MutexLock lock(fake.mutex);
    EXPECT_EQ(fake.unregistered, 1);  // the bus's going undid the registration
}

// The real registration, noting what it was given and gave; set on the bus's thread before
// Subscribe returns.
HWND g_registeredWindow = nullptr;
// Kept in globals because the replacement below is a plain function behind a function pointer and
// can capture nothing.
HDEVNOTIFY g_registration = nullptr;
HDEVNOTIFY WINAPI RegisterAndNote(HANDLE recipient, LPVOID filter, DWORD flags) {
    g_registeredWindow = static_cast<HWND>(recipient);
    g_registration = RegisterDeviceNotificationW(recipient, filter, flags);
    return g_registration;
}

// The real calls, under wine as on Windows. Wine has HID devices of its own (vid 845e),
// so only the module's identifiers are looked for.
TEST(Win32BusOnThisSystem, EnumeratesOpensAndListensWithTheRealCalls) {
    // Built without a table of calls, the bus uses the real ones.
    Win32HidBus bus;
    const auto found = bus.Enumerate();
    // The list may be empty, so these checks must hold for whatever devices the machine has,
    // including none.
    for (const auto& info : found) {
        SCOPED_TRACE(info.path);
        EXPECT_FALSE(info.path.empty());
        EXPECT_EQ(info.identity, info.path);
        EXPECT_FALSE(info.vendorId == kVid && info.productId == kPid);
    }
    // Nothing has this path, so the open itself fails and the system's error must come through,
    // unlike a refusal over report sizes, where osError is 0.
    const link::OpenResult absent = bus.Open(platform::ToUtf8(kModulePath));
    EXPECT_EQ(absent.device, nullptr);
    EXPECT_NE(absent.osError, 0);
    EXPECT_FALSE(absent.detail.empty());
}

TEST(Win32BusOnThisSystem, TheMessageOnlyWindowRegistersAndHearsNotices) {
    // Only the registration is replaced, and the replacement passes the call on; all else is the
    // system's own.
    link::Win32Api api = link::RealWin32Api();
    api.registerDeviceNotification = &RegisterAndNote;
    std::vector<DeviceEvent> heard;
    {
        Win32HidBus bus(api);
        auto subscription = bus.Subscribe([&](const DeviceEvent& e) { heard.push_back(e); });
        ASSERT_NE(g_registeredWindow, nullptr);
        EXPECT_NE(g_registration, nullptr) << GetLastError();
        // No device is plugged in here, so the test sends the notice by hand. The pointer in it is
        // valid for the window because both belong to this process.
        auto notice = Notice(DBT_DEVTYP_DEVICEINTERFACE, kModulePath);
        SendMessageW(g_registeredWindow, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                     reinterpret_cast<LPARAM>(notice.data()));
    }
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].path, platform::ToUtf8(kModulePath));
    // The bus's going destroyed its window.
    EXPECT_FALSE(IsWindow(g_registeredWindow));
}

}  // namespace
}  // namespace verdanthos
