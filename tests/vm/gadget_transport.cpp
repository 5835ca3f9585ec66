// The module as a real USB device: a configfs HID function on one of dummy_hcd's UDCs. The
// host side is the kernel's own USB stack; this side reads and writes /dev/hidgN. A bind is
// a plug-in and a full enumeration, an unbind a disconnect.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "module_transport.h"
#include "report_descriptor.h"

namespace vmtest {
namespace {

namespace fs = std::filesystem;

constexpr int kResetMs = 20;

bool WriteAttribute(const fs::path& path, const std::string& value) {
    std::ofstream out(path, std::ios::binary);
    out << value;
    out.flush();
    if (!out) {
        std::cerr << "vm_module: cannot write '" << value << "' to " << path.string() << "\n";
        return false;
    }
    return true;
}

std::string ReadAttribute(const fs::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

std::string Hex(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

class GadgetTransport final : public ModuleTransport {
public:
    explicit GadgetTransport(DeviceDescription description)
        : description_(std::move(description)),
          dir_(fs::path("/sys/kernel/config/usb_gadget") /
               ("vm_" + std::to_string(::getpid()) + "_" + description_.label)) {}

    ~GadgetTransport() override {
        Detach();
        Remove();
    }

    bool Attach() override {
        if (!made_ && !Make()) {
            return false;
        }
        // Attributes may change only while unbound: the loader's strings go in here.
        if (!WriteAttribute(dir_ / "strings/0x409/product", description_.product) ||
            !WriteAttribute(dir_ / "idProduct", Hex(description_.pid)) ||
            !WriteAttribute(dir_ / "UDC", description_.port)) {
            return false;
        }
        bound_ = true;
        ++attaches_;
        node_ = WaitForHidrawNode(description_.vid, description_.pid, HostPhys());
        if (node_.empty()) {
            std::cerr << "vm_module: " << description_.label << ": no hidraw node within 10 s of "
                      << "binding to " << description_.port << "\n";
            return false;
        }
        return OpenFunction();
    }

    void Detach() override {
        if (!bound_) {
            return;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        pending_.clear();
        WriteAttribute(dir_ / "UDC", "\n");
        bound_ = false;
        node_.clear();
    }

    bool Attached() const override { return bound_; }

    void SendInput(const verdanthos::Report& report) override {
        if (!bound_) {
            return;
        }
        pending_.emplace_back(report.begin() + 1, report.end());
        Flush();
    }

    bool FinishSending(std::chrono::milliseconds limit) override {
        // POLLOUT: the function has no write of ours left unread by the host.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (fd_ >= 0) {
            Flush();
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd out{fd_, POLLOUT, 0};
            if (left.count() <= 0 || ::poll(&out, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            if (pending_.empty()) {
                // On the wire the host's OUT transfer is acknowledged before the device
                // even sees the data; dummy_hcd may hand the host that completion a frame
                // after the gadget's. A real module resets after its reply, not within that
                // frame: leaving the bus sooner would fail a write that USB had finished.
                ::poll(nullptr, 0, kResetMs);
                return true;
            }
        }
        return true;
    }

    int PollFd() const override { return fd_; }
    short PollEvents() const override {
        return static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT));
    }

    void OnReady(short revents, const OutputHandler& handler) override {
        if ((revents & POLLIN) != 0) {
            // One OUT transfer per read; a buffer larger than a report shows a misframed one.
            std::uint8_t buffer[2 * kDataBytes];
            for (;;) {
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n < 0) {
                    if (errno != EAGAIN && errno != EINTR) {
                        std::cerr << "vm_module: " << description_.label
                                  << ": hidg read: " << std::strerror(errno) << "\n";
                    }
                    break;
                }
                if (n == 0) {
                    break;
                }
                handler(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)), true);
                if (fd_ < 0) {
                    return;  // the handler detached the device
                }
            }
        }
        Flush();
    }

    DeviceDescription& Description() override { return description_; }
    const std::string& Node() const override { return node_; }
    std::uint32_t Attaches() const override { return attaches_; }

private:
    // The HID_PHYS the host gives the device: the identity the tool follows it by.
    std::string HostPhys() const {
        // dummy_udc.N pairs with dummy_hcd.N, whose root hub has the device on port 1.
        const auto dot = description_.port.rfind('.');
        return "usb-dummy_hcd" + description_.port.substr(dot == std::string::npos ? 0 : dot) +
               "-1/input0";
    }

    bool Make() {
        std::error_code ec;
        const fs::path function = dir_ / "functions/hid.module";
        const fs::path config = dir_ / "configs/c.1";
        if (!fs::create_directory(dir_, ec) || !fs::create_directory(dir_ / "strings/0x409", ec) ||
            !fs::create_directory(function, ec) || !fs::create_directory(config, ec)) {
            std::cerr << "vm_module: cannot make the gadget under " << dir_.string() << ": "
                      << ec.message()
                      << " (configfs mounted? libcomposite and usb_f_hid loaded?)\n";
            return false;
        }
        made_ = true;
        const std::string descriptor(reinterpret_cast<const char*>(kReportDescriptor),
                                     sizeof kReportDescriptor);
        const bool written =
            WriteAttribute(dir_ / "idVendor", Hex(description_.vid)) &&
            WriteAttribute(dir_ / "bcdUSB", "0x0200") &&
            WriteAttribute(dir_ / "bcdDevice", "0x0100") &&
            WriteAttribute(dir_ / "strings/0x409/manufacturer", "Verdanthos") &&
            (description_.serial.empty() ||
             WriteAttribute(dir_ / "strings/0x409/serialnumber", description_.serial)) &&
            WriteAttribute(function / "protocol", "0") &&
            WriteAttribute(function / "subclass", "0") &&
            WriteAttribute(function / "report_length", std::to_string(kDataBytes)) &&
            WriteAttribute(function / "report_desc", descriptor);
        fs::create_directory_symlink(function, config / "hid.module", ec);
        if (!written || ec) {
            std::cerr << "vm_module: cannot set up the gadget's function\n";
            return false;
        }
        return true;
    }

    void Remove() {
        if (!made_) {
            return;
        }
        // configfs takes its tree apart in the reverse order only, one rmdir at a time.
        std::error_code ec;
        fs::remove(dir_ / "configs/c.1/hid.module", ec);
        for (const char* sub : {"configs/c.1", "functions/hid.module", "strings/0x409", ""}) {
            ::rmdir((dir_ / sub).c_str());
        }
        made_ = false;
    }

    // /dev/hidgN: its number is in the function's "dev" attribute (major:minor); the node is
    // made at bind time.
    bool OpenFunction() {
        const std::string dev = ReadAttribute(dir_ / "functions/hid.module/dev");
        const auto colon = dev.find(':');
        const std::string path =
            "/dev/hidg" + (colon == std::string::npos ? std::string("?") : dev.substr(colon + 1));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK)) < 0 &&
               errno == ENOENT && std::chrono::steady_clock::now() < deadline) {
            ::poll(nullptr, 0, 5);
        }
        if (fd_ < 0) {
            std::cerr << "vm_module: " << path << ": " << std::strerror(errno) << "\n";
            return false;
        }
        return true;
    }

    // An IN report waits in the function until the host polls for it; usbhid polls only
    // while someone holds the hidraw node open, so the queue is kept here, not in write().
    void Flush() {
        while (fd_ >= 0 && !pending_.empty()) {
            const auto& data = pending_.front();
            const ssize_t n = ::write(fd_, data.data(), data.size());
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR) {
                    std::cerr << "vm_module: " << description_.label
                              << ": hidg write: " << std::strerror(errno) << "\n";
                    pending_.pop_front();
                }
                return;
            }
            pending_.pop_front();
        }
    }

    DeviceDescription description_;
    fs::path dir_;
    bool made_ = false;
    bool bound_ = false;
    int fd_ = -1;
    std::deque<std::vector<std::uint8_t>> pending_;
    std::string node_;
    std::uint32_t attaches_ = 0;
};

}  // namespace

std::unique_ptr<ModuleTransport> MakeGadgetTransport(DeviceDescription description) {
    return std::make_unique<GadgetTransport>(std::move(description));
}

}  // namespace vmtest
