/*
 * Checks the Linux hidraw backend in three layers: the parsing of uevent text, one open device,
 * and the bus that lists, opens and watches devices. The parsing tests are tables that go from raw
 * text to an identity and then to a whole interface description. The device tests put one end of a
 * socket pair under HidrawDevice and play the module on the other, so a message sent there is what
 * a read returns. The bus tests mostly replace enumeration with a list that the test changes, and
 * wait for the resulting events under a time limit. That list and the event logs are shared with
 * the bus's event thread and so are guarded by mutexes.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bus/hidraw/hidraw_bus.h"
#include "bus/hidraw/hidraw_bus_options.h"
#include "bus/hidraw/hidraw_device.h"
#include "bus/hidraw/udev_parse.h"
#include "link/report_transport.h"
#include "support/recording_views.h"
#include "support/wait.h"

namespace verdanthos::link {
namespace {

using namespace std::chrono_literals;

// ---- Parsing the kernel's view of a hid device ------------------------------------------

// /sys/class/hidraw/hidrawN/device/uevent as the kernel writes it.
constexpr std::string_view kModuleUevent =
    "DRIVER=hid-generic\n"
    "HID_ID=0003:0000F0E1:00005A01\n"
    "HID_NAME=Verdanthos Sound Module\n"
    "HID_PHYS=usb-0000:00:14.0-1.2/input0\n"
    "HID_UNIQ=\n"
    "MODALIAS=hid:b0003g0001v0000F0E1p00005A01\n";

// The module again, from firmware that gives an iSerial string.
constexpr std::string_view kModuleWithSerialUevent =
    "DRIVER=hid-generic\n"
    "HID_ID=0003:0000F0E1:00005A01\n"
    "HID_NAME=Verdanthos Sound Module\n"
    "HID_PHYS=usb-0000:00:14.0-1.2/input0\n"
    "HID_UNIQ=VD-0042\n"
    "MODALIAS=hid:b0003g0001v0000F0E1p00005A01\n";

// A USB device on another port whose HID_PHYS ends in /input1: the suffix has to come through into
// the identity unchanged.
constexpr std::string_view kKeyboardBehindHubUevent =
    "DRIVER=hid-generic\n"
    "HID_ID=0003:0000046D:0000C31C\n"
    "HID_NAME=Logitech USB Keyboard\n"
    "HID_PHYS=usb-0000:00:14.0-3.4/input1\n"
    "HID_UNIQ=\n"
    "MODALIAS=hid:b0003g0001v0000046Dp0000C31C\n";

// Here HID_PHYS is the adapter's address and HID_UNIQ the device's own. The leading 0005 in HID_ID
// is what tells the identity rule to take the second and not the first.
constexpr std::string_view kBluetoothUevent =
    "DRIVER=hid-generic\n"
    "HID_ID=0005:0000046D:0000B342\n"
    "HID_NAME=Logitech K380\n"
    "HID_PHYS=9c:b6:d0:12:34:56\n"
    "HID_UNIQ=34:88:5d:aa:bb:cc\n"
    "MODALIAS=hid:b0005g0001v0000046Dp0000B342\n";

// The bus number is hexadecimal: 0018 is 0x18, not 18. HID_PHYS has neither port nor interface
// here and serves as the identity as it stands.
constexpr std::string_view kI2cTouchpadUevent =
    "DRIVER=hid-multitouch\n"
    "HID_ID=0018:000004F3:00003195\n"
    "HID_NAME=ELAN0001:00 04F3:3195\n"
    "HID_PHYS=i2c-ELAN0001:00\n"
    "HID_UNIQ=\n"
    "MODALIAS=hid:b0018g0004v000004F3p00003195\n";

// A uhid device (no physical path) with the module's IDs.
constexpr std::string_view kUhidUevent =
    "DRIVER=hid-generic\n"
    "HID_ID=0003:0000F0E1:00005A01\n"
    "HID_NAME=verdanthos-sim\n"
    "HID_PHYS=\n"
    "HID_UNIQ=\n"
    "MODALIAS=hid:b0003g0001v0000F0E1p00005A01\n";

// HID_ID is three hex fields, bus:vendor:product, and the parser takes the whole text or nothing:
// a wrong field count, a stray character or a value too large gives nullopt instead of a partial
// result.
TEST(UdevParse, HidId) {
    struct Case {
        std::string_view text;
        std::optional<HidId> expected;
    };
    // Range and length are separate limits. 0001F0E1 has the allowed eight digits but is 0x1F0E1,
    // more than 16 bits hold; 00000F0E1 would fit as a value but has nine digits. Shorter fields
    // are fine, as in 3:F0E1:5A01. The sign and the trailing space are there because the usual
    // number parsers let one or the other pass.
    const Case cases[] = {
        {"0003:0000F0E1:00005A01", HidId{0x0003, 0xF0E1, 0x5A01}},
        {"0005:0000046d:0000b342", HidId{0x0005, 0x046D, 0xB342}},
        {"0018:000004F3:00003195", HidId{0x0018, 0x04F3, 0x3195}},
        {"3:F0E1:5A01", HidId{0x0003, 0xF0E1, 0x5A01}},
        {"", std::nullopt},
        {"0003:0000F0E1", std::nullopt},
        {"0003:0000F0E1:00005A01:0", std::nullopt},
        {"0003:0001F0E1:00005A01", std::nullopt},   // vendor beyond 16 bits
        {"0003:00000F0E1:00005A01", std::nullopt},  // nine digits
        {"0003::00005A01", std::nullopt},
        {"0003:0000F0E1:00005A0G", std::nullopt},
        {"0003:0000F0E1:00005A01 ", std::nullopt},
        {"0003:-000F0E1:00005A01", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto id = ParseHidId(c.text);
        // Presence is compared first because the lines below dereference both sides. As an ASSERT
        // it ends the whole test, so the rows after a mismatch are not run.
        ASSERT_EQ(id.has_value(), c.expected.has_value());
        if (id) {
            EXPECT_EQ(id->bus, c.expected->bus);
            EXPECT_EQ(id->vendor, c.expected->vendor);
            EXPECT_EQ(id->product, c.expected->product);
        }
    }
}

// The identity comes from the first source that has something to say. For USB and I2C that is the
// physical path; for Bluetooth it is the device address, and the physical path is passed over.
// After these come the USB interface path and then the sysfs path.
TEST(UdevParse, StableIdentity) {
    constexpr std::uint16_t kUsb = 3;
    constexpr std::uint16_t kBluetooth = 5;
    constexpr std::uint16_t kI2c = 0x18;
    struct Case {
        const char* name;
        std::uint16_t bus;
        // The inputs stand in the order in which StableIdentity takes them, so a row reads as a
        // call followed by its answer.
        std::string_view phys, uniq, usbInterface, syspath, expected;
    };
    constexpr std::string_view kInterface =
        "/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/1-1.2:1.0";
    constexpr std::string_view kSyspath = "/sys/devices/virtual/misc/uhid/0003:F0E1:5A01.0004";
    // Two rows show why Bluetooth is special: with the same adapter address 9c:b6:d0:12:34:56 they
    // must give 34:88:5d:aa:bb:cc and 34:88:5d:00:00:01, or one device leaving would look like the
    // other. With no address the sysfs path is used. With every source empty the result is an
    // empty string, which MakeInterfaceInfo has to refuse.
    const Case cases[] = {
        {"usb: the port and the interface", kUsb, "usb-0000:00:14.0-1.2/input0", "", kInterface,
         kSyspath, "usb-0000:00:14.0-1.2/input0"},
        {"usb: the same device's other interface", kUsb, "usb-0000:00:14.0-1.2/input1", "", "", "",
         "usb-0000:00:14.0-1.2/input1"},
        {"usb: a serial number changes nothing", kUsb, "usb-0000:00:14.0-3.4/input12", "A1B2", "",
         "", "usb-0000:00:14.0-3.4/input12"},
        {"bluetooth: the device, not the adapter", kBluetooth, "9c:b6:d0:12:34:56",
         "34:88:5d:aa:bb:cc", "", kSyspath, "34:88:5d:aa:bb:cc"},
        {"bluetooth: another device on the same adapter", kBluetooth, "9c:b6:d0:12:34:56",
         "34:88:5d:00:00:01", "", kSyspath, "34:88:5d:00:00:01"},
        {"bluetooth without an address: never the adapter's", kBluetooth, "9c:b6:d0:12:34:56", "",
         "", kSyspath, kSyspath},
        {"i2c", kI2c, "i2c-ELAN0001:00", "", "", "", "i2c-ELAN0001:00"},
        {"no phys: the usb interface", kUsb, "", "", kInterface, kSyspath, kInterface},
        {"no phys, not usb: the sysfs path", kUsb, "", "", "", kSyspath, kSyspath},
        {"nothing at all", kUsb, "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StableIdentity(c.bus, c.phys, c.uniq, c.usbInterface, c.syspath), c.expected);
    }
}

// A line is split at its first '=', so K=a=b gives the key K with the value a=b. Lines with no '='
// or with nothing before it are dropped, while an empty value is kept as an entry, as HID_UNIQ
// shows.
TEST(UdevParse, UeventLines) {
    struct Case {
        std::string_view name, text;
        PropertyMap expected;
    };
    // In the second row the carriage return must not end up in the value of A, and B=2 counts
    // although no newline follows it.
    const Case cases[] = {
        {"module",
         kModuleUevent,
         {{"DRIVER", "hid-generic"},
          {"HID_ID", "0003:0000F0E1:00005A01"},
          {"HID_NAME", "Verdanthos Sound Module"},
          {"HID_PHYS", "usb-0000:00:14.0-1.2/input0"},
          {"HID_UNIQ", ""},
          {"MODALIAS", "hid:b0003g0001v0000F0E1p00005A01"}}},
        {"crlf, no final newline", "A=1\r\nB=2", {{"A", "1"}, {"B", "2"}}},
        {"'=' in a value, junk lines", "\nnoequals\n=x\nK=a=b\n", {{"K", "a=b"}}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole map is compared, so an entry made from a junk line fails the test just as a
        // missing one does.
        EXPECT_EQ(ParseUevent(c.text), c.expected);
    }
}

// Runs the two parsing steps together as the backend's tests use them: ParseUevent makes the map,
// and MakeInterfaceInfo adds the node and the sysfs paths, which the uevent text does not carry.
TEST(UdevParse, InterfaceInfoFromUevent) {
    struct Case {
        std::string_view name, uevent, devnode, usbInterface, syspath;
        std::optional<HidInterfaceInfo> expected;
    };
    constexpr std::string_view kInterface =
        "/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/1-1.2:1.0";
    constexpr std::string_view kSyspath = "/sys/devices/virtual/misc/uhid/0003:F0E1:5A01.0004";
    // Expected values are given as path, identity, vendor, product, serial. Three things can make
    // the result nullopt: no device node, no usable identity, or no HID_ID. A missing HID_UNIQ
    // line is not one of them and reads as an empty serial. The two uhid rows differ in the USB
    // interface path alone, which is preferred to the sysfs path when both are given.
    const Case cases[] = {
        {"module", kModuleUevent, "/dev/hidraw3", kInterface, "",
         HidInterfaceInfo{"/dev/hidraw3", "usb-0000:00:14.0-1.2/input0", 0xF0E1, 0x5A01, ""}},
        // The serial names the module beside its identity; the identity stays the port.
        {"module with a serial", kModuleWithSerialUevent, "/dev/hidraw3", kInterface, "",
         HidInterfaceInfo{"/dev/hidraw3", "usb-0000:00:14.0-1.2/input0", 0xF0E1, 0x5A01,
                          "VD-0042"}},
        {"no HID_UNIQ line at all",
         "HID_ID=0003:0000F0E1:00005A01\nHID_PHYS=usb-0000:00:14.0-1.2/input0\n", "/dev/hidraw3",
         "", "",
         HidInterfaceInfo{"/dev/hidraw3", "usb-0000:00:14.0-1.2/input0", 0xF0E1, 0x5A01, ""}},
        {"keyboard", kKeyboardBehindHubUevent, "/dev/hidraw0", "", "",
         HidInterfaceInfo{"/dev/hidraw0", "usb-0000:00:14.0-3.4/input1", 0x046D, 0xC31C, ""}},
        // Bluetooth's HID_UNIQ is the address: identity and serial alike.
        {"bluetooth", kBluetoothUevent, "/dev/hidraw1", "", "",
         HidInterfaceInfo{"/dev/hidraw1", "34:88:5d:aa:bb:cc", 0x046D, 0xB342,
                          "34:88:5d:aa:bb:cc"}},
        {"i2c", kI2cTouchpadUevent, "/dev/hidraw2", "", "",
         HidInterfaceInfo{"/dev/hidraw2", "i2c-ELAN0001:00", 0x04F3, 0x3195, ""}},
        {"uhid falls back to the sysfs path", kUhidUevent, "/dev/hidraw4", "", kSyspath,
         HidInterfaceInfo{"/dev/hidraw4", std::string(kSyspath), 0xF0E1, 0x5A01, ""}},
        {"uhid on a usb interface", kUhidUevent, "/dev/hidraw4", kInterface, kSyspath,
         HidInterfaceInfo{"/dev/hidraw4", std::string(kInterface), 0xF0E1, 0x5A01, ""}},
        {"no node", kModuleUevent, "", kInterface, kSyspath, std::nullopt},
        {"nothing to identify it by", kUhidUevent, "/dev/hidraw4", "", "", std::nullopt},
        {"no HID_ID", "HID_PHYS=usb-0000:00:14.0-1.2/input0\n", "/dev/hidraw5", "", "",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info =
            MakeInterfaceInfo(c.devnode, ParseUevent(c.uevent), c.usbInterface, c.syspath);
        ASSERT_EQ(info.has_value(), c.expected.has_value());
        if (info) {
            EXPECT_EQ(info->path, c.expected->path);
            EXPECT_EQ(info->identity, c.expected->identity);
            EXPECT_EQ(info->vendorId, c.expected->vendorId);
            EXPECT_EQ(info->productId, c.expected->productId);
            EXPECT_EQ(info->serial, c.expected->serial);
        }
    }
}

// ---- HidrawDevice over a socket pair with hidraw's one-report-per-read semantics --------

class Fd {
public:
    // Takes ownership of the descriptor; a negative number means there is none to close.
    explicit Fd(int fd) : fd_(fd) {}
    // The source is left with -1, so that one object alone closes the descriptor. Declaring this
    // constructor also removes the implicit copies, which would close the same number twice.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() { Close(); }
    int get() const { return fd_; }
    // May be called more than once. The member becomes -1 as the descriptor is closed, so the
    // destructor running after an explicit Close does not close a number that the process may have
    // given to another file by then.
    void Close() {
        if (fd_ >= 0) {
            ::close(std::exchange(fd_, -1));
        }
    }

private:
    int fd_;
};

// Both ends of one connection. Members are destroyed in reverse order, so the peer's end closes
// before the device goes.
struct Pair {
    std::unique_ptr<HidrawDevice> device;
    Fd peer;  // the module's end
};

Pair MakePair() {
    int fds[2] = {-1, -1};
    // SOCK_SEQPACKET keeps message borders: one send is one read at the other end, whatever its
    // length. With a stream socket two reports could run together or one could arrive in parts.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        // Throws because gtest's ASSERT macros work only in functions that return void; gtest
        // reports the exception as a failure of the calling test.
        throw std::system_error(errno, std::generic_category(), "socketpair");
    }
    return {std::make_unique<HidrawDevice>(fds[0]), Fd(fds[1])};
}

// Bytes counting up from 0xA0: 64 of them run to 0xDF, so each is different and none equals the
// zero padding or the 0xEE filler the read test relies on. The count would wrap to 0 at 96 bytes.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return bytes;
}

// Waits (bounded) for the future, unblocking a stuck reader by closing the peer.
template <typename T>
std::optional<T> GetWithin(std::future<T>& future, Fd& peer) {
    if (future.wait_for(5s) != std::future_status::ready) {
        // Closing the peer gives the blocked read an end of file. Without it the test would hang
        // even after giving up, since the future of a std::async task waits for that task in its
        // destructor. The nullopt returned next equals no expected value, so the caller's
        // comparison fails.
        peer.Close();
        future.wait();
        return std::nullopt;
    }
    return future.get();
}

TEST(HidrawDevice, ReadPutsTheStrippedReportIdBack) {
    // With 10 bytes sent, the count must be 11, report[0] must be 0, report[1] to report[10] hold
    // 0xA0 to 0xA9, and the rest is zero.
    for (const std::size_t size : {64u, 10u, 1u}) {
        SCOPED_TRACE(size);
        auto pair = MakePair();
        const auto sent = Pattern(size);
        ASSERT_EQ(::send(pair.peer.get(), sent.data(), sent.size(), 0), static_cast<ssize_t>(size));
        Report report;
        // Filler that is neither zero nor part of the pattern, so that a report ID or a tail the
        // read left untouched shows up instead of passing for a zero.
        report.fill(0xEE);
        const auto result = pair.device->Read(report);
        ASSERT_EQ(result.status, IoStatus::Ok);
        EXPECT_EQ(result.count, size + 1);
        EXPECT_EQ(report[0], 0);
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), report.begin() + 1));
        EXPECT_TRUE(std::all_of(report.begin() + 1 + size, report.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(HidrawDevice, WritePassesTheWholeReportThrough) {
    auto pair = MakePair();
    Report report{};
    const auto data = Pattern(64);
    // Copied from index 1 on: byte 0 is the report ID and stays 0. Unlike a read, a write carries
    // that byte to the other end.
    std::copy(data.begin(), data.end(), report.begin() + 1);
    const auto result = pair.device->Write(report);
    EXPECT_EQ(result.status, IoStatus::Ok);
    EXPECT_EQ(result.count, kReportSize);

    // Larger than a report on purpose: a message too long for the buffer is cut on this socket
    // type, so extra bytes would go unseen with a buffer of the exact size.
    std::uint8_t received[128];
    ASSERT_EQ(::recv(pair.peer.get(), received, sizeof received, 0),
              static_cast<ssize_t>(kReportSize));
    EXPECT_TRUE(std::equal(report.begin(), report.end(), received));
}

TEST(HidrawDevice, PeerClosedEndsReadsButAWriteErrorIsNoRemoval) {
    std::signal(SIGPIPE, SIG_IGN);  // a write to the closed socket must give EPIPE, not a kill
    auto pair = MakePair();
    const auto sent = Pattern(64);
    ASSERT_EQ(::send(pair.peer.get(), sent.data(), sent.size(), 0), 64);
    // Closed after sending, so the queued report is still delivered and the end of file comes
    // behind it.
    pair.peer.Close();

    Report report{};
    EXPECT_EQ(pair.device->Read(report).status, IoStatus::Ok);  // what came before still counts
    EXPECT_EQ(pair.device->Read(report).status, IoStatus::Gone);
    // Asked twice because the end must stay the end: a later read neither blocks nor gives another
    // status.
    EXPECT_EQ(pair.device->Read(report).status, IoStatus::Gone);
    // EPIPE is also what a present device gives for a stalled transfer.
    const auto written = pair.device->Write(Report{});
    EXPECT_EQ(written.status, IoStatus::Failed);
    EXPECT_EQ(written.osError, EPIPE);
}

TEST(HidrawDevice, OnlyTheKernelsWordsForARemovedDeviceMeanGone) {
    struct Case {
        int error;
        IoStatus write;
        IoStatus read;
    };
    // The same code can mean different things by direction. EIO ends the device for a read but is
    // a plain failure for a write; ENOSYS and EOPNOTSUPP mark a write as unsupported, while for a
    // read they are ordinary failures.
    const Case cases[] = {
        {ENODEV, IoStatus::Gone, IoStatus::Gone},
        {ESHUTDOWN, IoStatus::Gone, IoStatus::Gone},
        // hidraw's read gives EIO only once the device has left.
        {EIO, IoStatus::Failed, IoStatus::Gone},
        {EPIPE, IoStatus::Failed, IoStatus::Failed},
        {ECONNRESET, IoStatus::Failed, IoStatus::Failed},
        {EPROTO, IoStatus::Failed, IoStatus::Failed},
        {ETIMEDOUT, IoStatus::Failed, IoStatus::Failed},
        {ENXIO, IoStatus::Failed, IoStatus::Failed},
        {ENOSYS, IoStatus::Unsupported, IoStatus::Failed},
        {EOPNOTSUPP, IoStatus::Unsupported, IoStatus::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        // The mapping functions are called directly, so codes such as ENODEV can be checked
        // without a device that produces them. Whatever the status, the original code must come
        // back in osError.
        const IoResult write = WriteErrorResult(c.error);
        EXPECT_EQ(write.status, c.write);
        EXPECT_EQ(write.osError, c.error);
        EXPECT_EQ(write.detail, std::strerror(c.error));
        const IoResult read = ReadErrorResult(c.error);
        EXPECT_EQ(read.status, c.read);
        EXPECT_EQ(read.osError, c.error);
    }
}

// A device that refuses a transfer (EPIPE) but is still there: the send failure is logged with
// its code, the link is not lost, and what the device sends still arrives.
TEST(HidrawDevice, AStalledWriteIsLoggedAndTheLinkStays) {
    // The setting holds for the whole process and is not restored, so it also applies to tests
    // that run later in it.
    std::signal(SIGPIPE, SIG_IGN);
    auto pair = MakePair();
    // Only the peer's receiving side is shut: writes from the device's end now give EPIPE, while
    // the peer can still send. That is how a stalled but present device is imitated.
    ASSERT_EQ(::shutdown(pair.peer.get(), SHUT_RD), 0);  // the peer takes no more
    LinkState link;
    test::RecordingLog log;
    ReportTransport transport(link, log);
    transport.Start();
    link.SetConnected(true);
    std::shared_ptr<HidDevice> device = std::move(pair.device);
    transport.Attach(device);

    transport.WriteReport(Report{});
    // WriteReport does not give the outcome itself, so the test waits until the write is no longer
    // busy before it looks at the log.
    ASSERT_TRUE(test::Eventually([&] { return !link.WriteBusy(); }));
    // 32 is EPIPE on Linux. The comparison takes in the whole list, so a second message, such as
    // one about a lost device, would fail it.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"发送失败，错误代码：32"});
    EXPECT_FALSE(link.Lost());

    const auto sent = Pattern(64);
    ASSERT_EQ(::send(pair.peer.get(), sent.data(), sent.size(), 0), 64);
    // 64 bytes are sent, but the count includes the report ID that the read puts in front, which
    // makes kReportSize.
    ASSERT_TRUE(test::Eventually([&] { return link.Received() == kReportSize; }));
    EXPECT_FALSE(link.Lost());
    transport.Detach();
}

TEST(HidrawDevice, CancelBeforeReadWinsOverPendingData) {
    auto pair = MakePair();
    const auto sent = Pattern(64);
    ASSERT_EQ(::send(pair.peer.get(), sent.data(), sent.size(), 0), 64);
    pair.device->CancelRead();
    Report report{};
    // The report was queued before the cancel and still must not be returned. The second read
    // shows that a cancel is not used up by the first one.
    EXPECT_EQ(pair.device->Read(report).status, IoStatus::Cancelled);
    EXPECT_EQ(pair.device->Read(report).status, IoStatus::Cancelled);
}

TEST(HidrawDevice, CancelFromAnotherThreadEndsABlockedRead) {
    auto pair = MakePair();
    std::atomic<bool> reading{false};
    auto reader = std::async(std::launch::async, [&] {
        Report report{};
        // Set just before Read, so the cancel may arrive either shortly before the read blocks or
        // while it is blocked. Both must end in Cancelled, which works because a cancel made
        // beforehand is remembered.
        reading = true;
        return pair.device->Read(report).status;
    });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!reading && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    pair.device->CancelRead();
    EXPECT_EQ(GetWithin(reader, pair.peer), IoStatus::Cancelled);
}

// Read and Write have to work from two threads at once: if a blocked read held something the write
// needs, the command would not get out and the answer the reader waits for would not come.
TEST(HidrawDevice, WriteWhileAnotherThreadIsBlockedInRead) {
    auto pair = MakePair();
    auto reader = std::async(std::launch::async, [&] {
        Report report{};
        const auto result = pair.device->Read(report);
        return std::make_pair(result.status, report[1]);
    });
    Report command{};
    command[1] = 0xF0;
    ASSERT_EQ(pair.device->Write(command).status, IoStatus::Ok);

    // The module answers the write; the blocked reader gets the answer.
    std::uint8_t received[128];
    ASSERT_EQ(::recv(pair.peer.get(), received, sizeof received, 0),
              static_cast<ssize_t>(kReportSize));
    // Follows one byte around: command[1] is 0xF0 and arrives as received[1], since the report ID
    // goes over the socket too. It returns as byte 0 of the answer, and the read moves it back to
    // report[1] by putting the ID in front.
    const std::uint8_t answer[64] = {received[1]};
    ASSERT_EQ(::send(pair.peer.get(), answer, sizeof answer, 0), 64);
    EXPECT_EQ(GetWithin(reader, pair.peer), std::make_pair(IoStatus::Ok, std::uint8_t{0xF0}));
}

// ---- HidrawBus --------------------------------------------------------------------------

TEST(HidrawBus, EnumeratesThisMachineSortedByPath) {
    // Runs on the real devices of the machine, so nothing is expected of their number; with no
    // nodes the list is empty and the checks below still hold.
    HidrawBus bus;
    const auto found = bus.Enumerate();
    for (const auto& info : found) {
        EXPECT_FALSE(info.path.empty());
        EXPECT_FALSE(info.identity.empty()) << info.path;
    }
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(),
                               [](const auto& a, const auto& b) { return a.path < b.path; }));
}

TEST(HidrawBus, OpenFailureGivesTheErrorItsKindItsTextAndAPermissionHint) {
    struct Case {
        std::string path;
        int error;
        OpenFailure failure;
        bool hint;
    };
    // kernfs refuses writing a read-only attribute even to root, so EACCES is reachable here.
    const Case cases[] = {
        {"/nonexistent/hidraw0", ENOENT, OpenFailure::NotFound, false},
        {"/tmp", EISDIR, OpenFailure::Failed, false},
        {"/sys/kernel/uevent_seqnum", EACCES, OpenFailure::AccessDenied, true},
    };
    HidrawBus bus;
    // Opening a directory for writing gives EISDIR, so /tmp reaches the general failure kind,
    // neither missing nor forbidden. The hint is expected for denied access alone, and must be
    // empty otherwise.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = bus.Open(c.path);
        EXPECT_EQ(result.device, nullptr);
        EXPECT_EQ(result.osError, c.error);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.detail, std::strerror(c.error));
        EXPECT_EQ(result.hint, c.hint ? kPermissionHint : "");
    }
}

// A device list the test changes, scanned by the bus in polling mode.
class FakeDevices {
public:
    void Set(std::vector<HidInterfaceInfo> devices) {
        std::lock_guard lock(mutex_);
        devices_ = std::move(devices);
    }
    // Returns a copy made under the lock, so a scan works on one consistent list even if the test
    // sets a new one meanwhile.
    std::vector<HidInterfaceInfo> Get() {
        std::lock_guard lock(mutex_);
        return devices_;
    }

private:
    std::mutex mutex_;
    std::vector<HidInterfaceInfo> devices_;
};

class EventLog {
public:
    void Add(const DeviceEvent& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    // The first n events, or what there is after the deadline.
    std::vector<DeviceEvent> WaitFor(std::size_t n) {
        std::unique_lock lock(mutex_);
        // The condition is tested before waiting, so events that came earlier are not missed.
        // Nothing is removed from the log, hence n counts from its beginning. After the deadline
        // fewer may be returned, and callers must check the size before indexing.
        changed_.wait_for(lock, 5s, [&] { return events_.size() >= n; });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DeviceEvent> events_;
};

// The port becomes the identity, so two calls with the same port and different paths describe one
// module that has moved to a new node.
HidInterfaceInfo Module(std::string path, std::string port) {
    return {std::move(path), std::move(port), 0xF0E1, 0x5A01, ""};
}

HidrawBusOptions PollingOver(FakeDevices& devices) {
    HidrawBusOptions options;
    options.hotplug = HidrawBusOptions::Hotplug::Polling;
    options.pollInterval = 5ms;
    // Holds a reference, so the list must outlive the bus; the tests declare it first, and locals
    // are destroyed in reverse order.
    options.enumerate = [&devices] { return devices.Get(); };
    return options;
}

void ExpectEvent(const DeviceEvent& event, DeviceEvent::Kind kind, std::string_view path,
                 std::string_view identity) {
    EXPECT_EQ(event.kind, kind);
    EXPECT_EQ(event.path, path);
    EXPECT_EQ(event.identity, identity);
}

TEST(HidrawBus, PollingReportsChangesSinceTheSubscription) {
    FakeDevices devices;
    devices.Set({Module("/dev/hidraw0", "usb-1-1")});
    HidrawBus bus(PollingOver(devices));
    EventLog log;
    const Subscription subscription = bus.Subscribe([&](const DeviceEvent& e) { log.Add(e); });

    devices.Set({Module("/dev/hidraw0", "usb-1-1"), Module("/dev/hidraw1", "usb-1-2")});
    auto events = log.WaitFor(1);
    ASSERT_EQ(events.size(), 1u);  // hidraw0 was there before: no arrival for it
    ExpectEvent(events[0], DeviceEvent::Kind::Arrival, "/dev/hidraw1", "usb-1-2");

    // The module restarts on the same port under a new node.
    devices.Set({Module("/dev/hidraw2", "usb-1-1"), Module("/dev/hidraw1", "usb-1-2")});
    // Three in total: the earlier arrival is still at index 0, and the single change above adds
    // two. The removal must come before the arrival, or a listener that matches on the identity
    // they share would take the restarted module for gone.
    events = log.WaitFor(3);
    ASSERT_EQ(events.size(), 3u);
    ExpectEvent(events[1], DeviceEvent::Kind::Removal, "/dev/hidraw0", "usb-1-1");
    ExpectEvent(events[2], DeviceEvent::Kind::Arrival, "/dev/hidraw2", "usb-1-1");
}

TEST(HidrawBus, AHandlerMayUnsubscribeItselfAndOthersHearOn) {
    FakeDevices devices;
    HidrawBus bus(PollingOver(devices));
    EventLog first, second;
    // Declared ahead of the call because the handler refers to it, and the handler can run on
    // another thread.
    Subscription firstSubscription;
    firstSubscription = bus.Subscribe([&](const DeviceEvent& e) {
        first.Add(e);
        firstSubscription.Reset();  // from inside its own delivery: must not wait for itself
    });
    const Subscription secondSubscription =
        bus.Subscribe([&](const DeviceEvent& e) { second.Add(e); });

    // The list was empty until here, so no event can reach the handler before firstSubscription
    // has been assigned.
    devices.Set({Module("/dev/hidraw0", "usb-1-1")});
    ASSERT_EQ(second.WaitFor(1).size(), 1u);
    devices.Set({});
    ASSERT_EQ(second.WaitFor(2).size(), 2u);
    // WaitFor gives the whole log, not just one event, so a delivery after the unsubscription
    // would make the size 2.
    EXPECT_EQ(first.WaitFor(1).size(), 1u);  // heard the first event only
}

TEST(HidrawBus, AnEventThreadThatCannotStartLeavesTheBusWithoutEvents) {
    FakeDevices devices;
    devices.Set({Module("/dev/hidraw0", "usb-1-1")});
    HidrawBusOptions options = PollingOver(devices);
    int starts = 0;
    // The return type has to be written out: a body that only throws would be deduced as void and
    // would not fit a function that gives a std::thread.
    options.startThread = [&starts](std::function<void()>) -> std::thread {
        ++starts;
        throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    };
    HidrawBus bus(options);
    Subscription first;
    // The failed start must stay inside Subscribe. Listing devices needs no event thread and goes
    // on working, as the next line checks.
    EXPECT_NO_THROW(first = bus.Subscribe([](const DeviceEvent&) {}));
    EXPECT_EQ(bus.Enumerate().size(), 1u);
    const Subscription second = bus.Subscribe([](const DeviceEvent&) {});
    // The first subscription is still held when the second is made, so the count also shows that a
    // failed start is not taken for a running thread.
    EXPECT_EQ(starts, 2);  // the next subscription tries again
}

TEST(HidrawBus, WatchingThisMachineStartsAndStopsPromptly) {
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner block makes the destruction of the second subscription and the bus part of the
        // time measured. Resetting the first one before subscribing again takes the watching
        // through a stop and a new start as well.
        HidrawBus bus;  // netlink where it can, else polling
        Subscription a = bus.Subscribe([](const DeviceEvent&) {});
        a.Reset();
        const Subscription b = bus.Subscribe([](const DeviceEvent&) {});
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace verdanthos::link
