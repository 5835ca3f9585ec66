// The one narrow interface every HID backend (the simulated bus, Linux hidraw, ...) gives.
//
// Reports cross it in one layout everywhere: byte 0 is the report ID (0), then 64 data
// bytes, and a full input report counts 65. A backend whose OS strips the report ID
// puts it back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "update/report_frame.h"

namespace verdanthos::link {

struct HidInterfaceInfo {
    std::string path;      // what Open takes (a device node); may change on re-enumeration
    std::string identity;  // survives the module's restart (on Linux the USB port path)
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

enum class IoStatus {
    Ok,
    Cancelled,  // CancelRead was called: the device is being closed
    Gone,       // the device left the bus
    Failed,     // any other error; see the error code
};

struct IoResult {
    IoStatus status = IoStatus::Failed;
    std::uint32_t count = 0;  // bytes moved, report ID included
    int error = 0;            // the OS error code when Failed or Gone
};

// One opened interface. Write and Read may run at the same time on two threads.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Writes one output report; returns when the transfer is done.
    virtual IoResult Write(const Report& report) = 0;
    // True when Write only hands the report over and returns at once (it never waits for
    // the wire), so the caller may write on its own thread instead of a worker's.
    virtual bool WriteCompletesAtOnce() const { return false; }
    // Blocks until one input report arrives, the device goes, or CancelRead is called.
    virtual IoResult Read(Report& report) = 0;
    // Makes a Read in progress (or the next one) return Cancelled. Thread-safe.
    virtual void CancelRead() = 0;
};

struct OpenResult {
    std::shared_ptr<HidDevice> device;  // null when the open failed
    int error = 0;                      // the OS error code when it failed
    std::string hint;                   // what the user can do about it, if anything
};

struct DeviceEvent {
    enum class Kind { Arrival, Removal };
    Kind kind = Kind::Arrival;
    std::string path;
    std::string identity;
};

class HidBus {
public:
    using EventHandler = std::function<void(const DeviceEvent&)>;

    virtual ~HidBus() = default;
    // Present HID interfaces, in a stable order.
    virtual std::vector<HidInterfaceInfo> Enumerate() = 0;
    virtual OpenResult Open(const std::string& path) = 0;
    // Arrival and removal events are delivered on a thread of the bus's own until the
    // handler is replaced by an empty one; replacing it waits for a delivery under way.
    virtual void SetEventHandler(EventHandler handler) = 0;
};

}  // namespace verdanthos::link
