// Finding the hidraw node the kernel made for a device, by its identifiers and port.
#include <linux/input.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "module_transport.h"

namespace vmtest {
namespace {

using Clock = std::chrono::steady_clock;

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string FindNode(const std::string& wantId, const std::string& wantPhys) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hidraw", ec)) {
        bool idMatches = false;
        bool physMatches = false;
        std::istringstream uevent(ReadText(entry.path() / "device" / "uevent"));
        for (std::string line; std::getline(uevent, line);) {
            idMatches = idMatches || line == wantId;
            physMatches = physMatches || line == wantPhys;
        }
        const std::string node = (std::filesystem::path("/dev") / entry.path().filename()).string();
        if (idMatches && physMatches && ::access(node.c_str(), F_OK) == 0) {
            return node;
        }
    }
    return {};
}

// True when one of the queued kernel events concerns a hidraw device.
bool DrainHidrawEvents(int sock) {
    bool hidraw = false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(sock, buffer, sizeof buffer - 1, 0);
        if (n <= 0) {
            return hidraw;
        }
        buffer[n] = '\0';  // the header "action@devpath" is the first string
        hidraw = hidraw || std::string_view(buffer).find("/hidraw/") != std::string_view::npos;
    }
}

}  // namespace

std::string WaitForHidrawNode(std::uint16_t vid, std::uint16_t pid, const std::string& phys) {
    char id[40];
    std::snprintf(id, sizeof id, "HID_ID=%04X:%08X:%08X", BUS_USB, vid, pid);
    const std::string wantId = id;
    const std::string wantPhys = "HID_PHYS=" + phys;

    // Subscribed before the first look, so a node made between the two is not missed. A
    // USB enumeration takes hundreds of milliseconds under emulation: waiting for the
    // kernel's word leaves the CPU to it instead of polling sysfs.
    const int sock =
        ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1;  // the kernel's own events
    const bool listening =
        sock >= 0 && ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;

    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::string node = FindNode(wantId, wantPhys);
    while (node.empty() && Clock::now() < deadline) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (listening) {
            pollfd fd{sock, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left)) > 0 && !DrainHidrawEvents(sock)) {
                continue;
            }
        } else {
            ::poll(nullptr, 0, 5);
        }
        node = FindNode(wantId, wantPhys);
    }
    if (sock >= 0) {
        ::close(sock);
    }
    return node;
}

}  // namespace vmtest
