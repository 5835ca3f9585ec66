#include "bus/hidraw/hidraw_bus.h"
#include "bus/hidraw/hidraw_bus_options.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "bus/hidraw/hidraw_device.h"
#include "bus/hidraw/lock_file_claim.h"
#include "bus/hidraw/udev_parse.h"
#include "bus/listing_changes.h"
#include "bus/udev_rule.h"

namespace verdanthos::link {

class HotplugSource {
public:
    virtual ~HotplugSource() = default;
    // Polled for readiness next to the wake eventfd; -1 for none.
    virtual int Fd() const = 0;
    // poll() timeout in ms; -1 waits for the fd alone.
    virtual int TimeoutMs() const = 0;
    // Called when Fd is readable or the timeout passed. A wait inside gives way as soon as
    // wakeFd turns readable, so a stop is not held up.
    virtual std::vector<DeviceEvent> Collect(int wakeFd) = 0;
};

namespace {

struct UdevUnref {
    void operator()(udev* p) const { udev_unref(p); }
    void operator()(udev_monitor* p) const { udev_monitor_unref(p); }
    void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
    void operator()(udev_device* p) const { udev_device_unref(p); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevUnref>;

std::string_view OrEmpty(const char* text) {
    return text == nullptr ? std::string_view{} : text;
}

PropertyMap PropertiesOf(udev_device* device) {
    PropertyMap properties;
    for (auto* entry = udev_device_get_properties_list_entry(device); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        const char* name = udev_list_entry_get_name(entry);
        if (name != nullptr) {
            properties.emplace(name, OrEmpty(udev_list_entry_get_value(entry)));
        }
    }
    return properties;
}

// Parents are read from sysfs, so this works for present devices only.
std::optional<HidInterfaceInfo> InfoOf(udev_device* hidraw) {
    const char* devnode = udev_device_get_devnode(hidraw);
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    if (devnode == nullptr || hid == nullptr) {
        return std::nullopt;
    }
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hid, "usb", "usb_interface");
    return MakeInterfaceInfo(
        devnode, PropertiesOf(hid),
        usb == nullptr ? std::string_view{} : OrEmpty(udev_device_get_devpath(usb)),
        OrEmpty(udev_device_get_syspath(hid)));
}

std::vector<HidInterfaceInfo> UdevScan() {
    std::vector<HidInterfaceInfo> found;
    UdevPtr<udev> context(udev_new());
    if (!context) {
        return found;
    }
    UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return found;
    }
    for (auto* entry = udev_enumerate_get_list_entry(enumerate.get()); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        UdevPtr<udev_device> device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!device) {
            continue;  // gone between the scan and now
        }
        if (auto info = InfoOf(device.get())) {
            found.push_back(std::move(*info));
        }
    }
    return found;
}

void Signal(int eventFd) {
    const std::uint64_t one = 1;
    while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// The kernel's "add" can come before devtmpfs or udev has made the node. Waits up to a second;
// past that the arrival goes out anyway and the consumer's open fails and it rescans.
void WaitForNode(const std::string& path, int wakeFd) {
    constexpr int kTries = 50;
    constexpr int kStepMs = 20;
    for (int i = 0; i < kTries && ::access(path.c_str(), F_OK) != 0; ++i) {
        pollfd wake{wakeFd, POLLIN, 0};
        if (::poll(&wake, 1, kStepMs) > 0) {
            return;
        }
    }
}

class NetlinkSource final : public HotplugSource {
public:
    // Null when no monitor could be made; the caller polls then.
    static std::unique_ptr<NetlinkSource> Create() {
        UdevPtr<udev> context(udev_new());
        if (!context) {
            return nullptr;
        }
        // Events from the udev daemon come after its rules set the node's permissions; without
        // a daemon (a minimal VM, a container) the kernel's own events are all there is.
        const bool daemonRuns = ::access("/run/udev/control", F_OK) == 0;
        for (const char* name : {"udev", "kernel"}) {
            if (std::string_view(name) == "udev" && !daemonRuns) {
                continue;
            }
            UdevPtr<udev_monitor> monitor(udev_monitor_new_from_netlink(context.get(), name));
            if (monitor &&
                udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) >=
                    0 &&
                udev_monitor_enable_receiving(monitor.get()) >= 0) {
                return std::unique_ptr<NetlinkSource>(
                    new NetlinkSource(std::move(context), std::move(monitor)));
            }
        }
        return nullptr;
    }

    int Fd() const override { return udev_monitor_get_fd(monitor_.get()); }
    int TimeoutMs() const override { return -1; }

    std::vector<DeviceEvent> Collect(int wakeFd) override {
        std::vector<DeviceEvent> events;
        // The socket is non-blocking: take everything queued.
        while (UdevPtr<udev_device> device{udev_monitor_receive_device(monitor_.get())}) {
            // The kernel source is filtered in user space; make sure.
            if (OrEmpty(udev_device_get_subsystem(device.get())) != "hidraw") {
                continue;
            }
            const auto action = OrEmpty(udev_device_get_action(device.get()));
            const std::string devnode(OrEmpty(udev_device_get_devnode(device.get())));
            if (devnode.empty()) {
                continue;
            }
            if (action == "add") {
                auto info = InfoOf(device.get());
                if (!info) {
                    continue;  // left again already, or not a device we can name
                }
                WaitForNode(devnode, wakeFd);
                events.push_back({DeviceEvent::Kind::Arrival, devnode, std::move(info->identity)});
            } else if (action == "remove") {
                // The identity comes from the bus's cache: sysfs no longer has the parent.
                events.push_back({DeviceEvent::Kind::Removal, devnode, {}});
            }
        }
        return events;
    }

private:
    NetlinkSource(UdevPtr<udev> context, UdevPtr<udev_monitor> monitor)
        : context_(std::move(context)), monitor_(std::move(monitor)) {}

    UdevPtr<udev> context_;
    UdevPtr<udev_monitor> monitor_;
};

// Rescans on a timer and reports the differences from the previous scan.
class PollingSource final : public HotplugSource {
public:
    PollingSource(std::function<std::vector<HidInterfaceInfo>()> scan,
                  std::chrono::milliseconds interval)
        : scan_(std::move(scan)), interval_(interval), changes_(scan_()) {}

    int Fd() const override { return -1; }
    int TimeoutMs() const override { return static_cast<int>(interval_.count()); }

    std::vector<DeviceEvent> Collect(int /*wakeFd*/) override { return changes_.Next(scan_()); }

private:
    std::function<std::vector<HidInterfaceInfo>()> scan_;
    std::chrono::milliseconds interval_;
    ListingChanges changes_;
};

}  // namespace

HidrawBus::HidrawBus() : HidrawBus(HidrawBusOptions{}) {}

HidrawBus::HidrawBus(HidrawBusOptions options)
    : options_(std::make_unique<const HidrawBusOptions>(std::move(options))),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

HidrawBus::~HidrawBus() {
    Signal(wakeFd_);
    {
        MutexLock lock(threadMutex_);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    ::close(wakeFd_);
}

std::vector<HidInterfaceInfo> HidrawBus::Scan() {
    auto found = options_->enumerate ? options_->enumerate() : UdevScan();
    std::sort(found.begin(), found.end(),
              [](const HidInterfaceInfo& a, const HidInterfaceInfo& b) { return a.path < b.path; });
    return found;
}

std::vector<HidInterfaceInfo> HidrawBus::Enumerate() {
    auto found = Scan();
    MutexLock lock(cacheMutex_);
    for (const auto& info : found) {
        identities_.insert_or_assign(info.path, info.identity);
    }
    return found;
}

OpenResult HidrawBus::Open(const std::string& path) {
    OpenResult result;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        result.osError = errno;
        result.detail = std::strerror(result.osError);
        result.failure = ClassifyOpenError(result.osError);
        if (result.failure == OpenFailure::AccessDenied) {
            result.hint = UdevRuleHint();
        }
        return result;
    }
    try {
        result.device = std::make_shared<HidrawDevice>(fd);
    } catch (const std::system_error& e) {
        result.osError = e.code().value();
        result.detail = std::strerror(result.osError);
        result.failure = ClassifyOpenError(result.osError);
    }
    return result;
}

ClaimResult HidrawBus::ClaimUpdate(const std::string& identity) {
    return ClaimByLockFile(
        options_->claimDirectory.empty() ? DefaultClaimDirectory() : options_->claimDirectory,
        identity);
}

Subscription HidrawBus::Subscribe(EventHandler handler) {
    Subscription subscription = subscribers_.Add(std::move(handler));
    MutexLock lock(threadMutex_);
    if (!thread_.joinable()) {
        std::unique_ptr<HotplugSource> source;
        if (options_->hotplug == HidrawBusOptions::Hotplug::Auto) {
            source = NetlinkSource::Create();
        }
        if (!source) {
            // Made here, not on the thread, so that the first scan is done when Subscribe
            // returns and nothing that happens after it goes unreported.
            source =
                std::make_unique<PollingSource>([this] { return Scan(); }, options_->pollInterval);
        }
        try {
            thread_ = options_->startThread([this, shared = std::shared_ptr<HotplugSource>(
                                                       std::move(source))] { Run(*shared); });
        } catch (const std::system_error&) {
        }
    }
    return subscription;
}

void HidrawBus::Run(HotplugSource& source) {
    for (;;) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {source.Fd(), POLLIN, 0}};  // fd -1 is skipped
        const int ready = ::poll(fds, 2, source.TimeoutMs());
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // POLLERR on the monitor is an overrun (ENOBUFS), cleared by the next receive; events
        // are lost then, and a consumer that waits for one finds it by rescanning.
        if (ready < 0 || (fds[1].revents & POLLNVAL) != 0 || fds[0].revents != 0) {
            return;  // the bus is going, or there is nothing left to wait on
        }
        for (auto& event : source.Collect(wakeFd_)) {
            Deliver(std::move(event));
        }
    }
}

void HidrawBus::Deliver(DeviceEvent event) {
    {
        MutexLock lock(cacheMutex_);
        if (event.kind == DeviceEvent::Kind::Arrival) {
            identities_.insert_or_assign(event.path, event.identity);
        } else {
            const auto it = identities_.find(event.path);
            if (it != identities_.end()) {
                if (event.identity.empty()) {
                    event.identity = it->second;
                }
                identities_.erase(it);
            }
        }
    }
    subscribers_.Deliver(event);
}

}  // namespace verdanthos::link
