// The module as a uhid device: hidraw with no USB under it. The fd outlives destroy/create
// cycles, as a restart is a destroy and a create.
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "module_transport.h"
#include "report_descriptor.h"

namespace vmtest {
namespace {

class UhidTransport final : public ModuleTransport {
public:
    explicit UhidTransport(DeviceDescription description) : description_(std::move(description)) {}
    ~UhidTransport() override {
        if (fd_ >= 0) {
            ::close(fd_);  // an implicit destroy
        }
    }

    bool Attach() override {
        if (fd_ < 0) {
            fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
            if (fd_ < 0) {
                std::cerr << "vm_module: /dev/uhid: " << std::strerror(errno) << "\n";
                return false;
            }
        }
        uhid_event ev{};
        ev.type = UHID_CREATE2;
        auto& c = ev.u.create2;
        std::snprintf(reinterpret_cast<char*>(c.name), sizeof c.name, "Verdanthos %s",
                      description_.product.c_str());
        std::snprintf(reinterpret_cast<char*>(c.phys), sizeof c.phys, "%s",
                      description_.port.c_str());
        std::snprintf(reinterpret_cast<char*>(c.uniq), sizeof c.uniq, "%s",
                      description_.serial.c_str());
        c.rd_size = sizeof kReportDescriptor;
        c.bus = BUS_USB;
        c.vendor = description_.vid;
        c.product = description_.pid;
        c.version = 0x0100;
        std::memcpy(c.rd_data, kReportDescriptor, sizeof kReportDescriptor);
        if (!Send(ev)) {
            return false;
        }
        created_ = true;
        ++attaches_;
        // The kernel adds the hid device from a work queue: the node shows up some
        // milliseconds after the create.
        node_ = WaitForHidrawNode(description_.vid, description_.pid, description_.port);
        if (node_.empty()) {
            std::cerr << "vm_module: " << description_.label
                      << ": no hidraw node within 10 s of the create\n";
        }
        return !node_.empty();
    }

    void Detach() override {
        if (!created_) {
            return;
        }
        uhid_event ev{};
        ev.type = UHID_DESTROY;
        Send(ev);
        created_ = false;
        node_.clear();
    }

    bool Attached() const override { return created_; }

    void SendInput(const verdanthos::Report& report) override {
        if (!created_) {
            return;
        }
        uhid_event ev{};
        ev.type = UHID_INPUT2;
        ev.u.input2.size = kDataBytes;
        // The module sends 64 bytes; byte 0 of the report is the ID the host puts back.
        std::copy(report.begin() + 1, report.end(), ev.u.input2.data);
        Send(ev);
    }

    int PollFd() const override { return fd_; }
    short PollEvents() const override { return POLLIN; }

    void OnReady(short /*revents*/, const OutputHandler& handler) override {
        for (;;) {
            uhid_event ev{};
            const ssize_t n = ::read(fd_, &ev, sizeof ev);
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR) {
                    std::cerr << "vm_module: " << description_.label
                              << ": uhid read: " << std::strerror(errno) << "\n";
                }
                return;
            }
            switch (ev.type) {
                case UHID_OUTPUT: {
                    if (!created_) {
                        break;  // left over from before a destroy
                    }
                    const auto& output = ev.u.output;
                    std::span<const std::uint8_t> data(
                        output.data, std::min<std::size_t>(output.size, UHID_DATA_MAX));
                    // usbhid sends a report of a device without report IDs without its ID
                    // byte; hid-core hands uhid the byte as the host wrote it.
                    if (!data.empty() && data[0] == 0) {
                        data = data.subspan(1);
                    }
                    handler(data, output.rtype == UHID_OUTPUT_REPORT);
                    break;
                }
                case UHID_GET_REPORT:
                case UHID_SET_REPORT:
                    Refuse(ev);
                    break;
                default:
                    break;  // START, STOP, OPEN, CLOSE: nothing to do
            }
        }
    }

    DeviceDescription& Description() override { return description_; }
    const std::string& Node() const override { return node_; }
    std::uint32_t Attaches() const override { return attaches_; }

private:
    // GET_REPORT/SET_REPORT are not part of this module's protocol; an answer keeps the
    // kernel from waiting for one.
    void Refuse(const uhid_event& request) {
        uhid_event ev{};
        if (request.type == UHID_GET_REPORT) {
            ev.type = UHID_GET_REPORT_REPLY;
            ev.u.get_report_reply.id = request.u.get_report.id;
            ev.u.get_report_reply.err = EIO;
        } else {
            ev.type = UHID_SET_REPORT_REPLY;
            ev.u.set_report_reply.id = request.u.set_report.id;
            ev.u.set_report_reply.err = EIO;
        }
        Send(ev);
    }

    bool Send(const uhid_event& ev) {
        const ssize_t n = ::write(fd_, &ev, sizeof ev);
        if (n != static_cast<ssize_t>(sizeof ev)) {
            std::cerr << "vm_module: " << description_.label << ": uhid write of event " << ev.type
                      << " failed: " << (n < 0 ? std::strerror(errno) : "short write") << "\n";
            return false;
        }
        return true;
    }

    DeviceDescription description_;
    int fd_ = -1;
    bool created_ = false;
    std::string node_;
    std::uint32_t attaches_ = 0;
};

}  // namespace

std::unique_ptr<ModuleTransport> MakeUhidTransport(DeviceDescription description) {
    return std::make_unique<UhidTransport>(std::move(description));
}

}  // namespace vmtest
