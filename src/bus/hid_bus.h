// The one narrow interface every HID backend (the simulated bus, Linux hidraw, ...) gives.
//
// Reports cross it in one layout everywhere: byte 0 is the report ID (0), then 64 data
// bytes, and a full input report counts 65. A backend whose OS strips the report ID
// puts it back.
//
// OS error codes stay inside a backend: what crosses this interface is a status, the
// code only for the messages that print it, and a text the backend wrote.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bus/subscription.h"
#include "bus/update_claim.h"
#include "update/report_frame.h"

namespace verdanthos::link {

struct HidInterfaceInfo {
    std::string path;  // what Open takes (a device node); may change on re-enumeration
    // Names this one interface and survives the module's restart on the same port (on
    // Linux the USB port path with the interface number; a Bluetooth device's address).
    std::string identity;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // The device's own serial number string (USB iSerial), as the OS gives it; empty when it
    // has none. The device wrote it: shown, it goes through EscapeControls. A module's loader
    // may give another one, or none, so it selects a module but never follows one.
    std::string serial;
};

enum class IoStatus {
    Ok,
    Cancelled,    // CancelRead was called: the device is being closed
    Gone,         // the device left the bus
    Unsupported,  // the device takes no transfer of this kind at all
    Failed,       // any other error; see osError
};

struct IoResult {
    IoStatus status = IoStatus::Failed;
    std::uint32_t count = 0;  // bytes moved, report ID included
    int osError = 0;          // the OS's own code, for messages that print it
    std::string detail;       // the backend's words for the error; may be empty

    // A result that carries no OS error.
    static IoResult Of(IoStatus status, std::uint32_t count = 0) { return {status, count, 0, {}}; }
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
    // Makes a Write in progress, and every later one, return Cancelled: the device is being
    // closed. Thread-safe. A backend whose writes always end by themselves needs none.
    virtual void CancelWrite() {}
};

// Why an open failed, as the backend read the OS's error: the front-ends act on this and
// show the backend's detail and hint; they never decode an OS error number themselves.
enum class OpenFailure {
    AccessDenied,  // the user may not open it (a udev rule, another program's exclusive hold)
    NotFound,      // it is not there any more
    Busy,          // another holder keeps it for now
    Failed,        // anything else; the detail says what
};

// The failure an OS error code of an open stands for, by the platform's own codes.
OpenFailure ClassifyOpenError(int osError);

struct OpenResult {
    std::shared_ptr<HidDevice> device;          // null when the open failed
    int osError = 0;                            // the OS's own code when it failed (for the trace)
    std::string detail;                         // the backend's words for the failure
    std::string hint;                           // what the user can do about it, if anything
    OpenFailure failure = OpenFailure::Failed;  // why, when there is no device
};

// Whether an interface may be opened now, for a listing; nothing is kept open.
struct OpenCheck {
    bool opens = false;
    int osError = 0;                            // the OS's own code when it may not (for the trace)
    std::string detail;                         // the backend's words for the failure
    std::string hint;                           // what the user can do about it, if anything
    OpenFailure failure = OpenFailure::Failed;  // why, when it may not
};

struct DeviceEvent {
    enum class Kind { Arrival, Removal };
    Kind kind = Kind::Arrival;
    std::string path;
    std::string identity;
};

// Event contract, the same for every backend:
// - Handlers run on a thread of the bus's own, one event at a time, every subscriber in
//   the order it subscribed. They must not block for long: the bus waits for them.
// - Destroying a Subscription from any other thread waits until a call of its handler
//   under way has returned; after that the handler is never called again.
// - A handler may destroy its own subscription or another's; from inside a handler that
//   does not wait, and takes effect from the next event on.
// - The bus must outlive every subscription to it, and must not be destroyed from
//   inside a handler.
class HidBus {
public:
    using EventHandler = std::function<void(const DeviceEvent&)>;

    virtual ~HidBus() = default;
    // Present HID interfaces, in a stable order.
    virtual std::vector<HidInterfaceInfo> Enumerate() = 0;
    virtual OpenResult Open(const std::string& path) = 0;
    // Tries the open a session would make and closes again at once. A backend with a
    // cheaper test may give it instead.
    virtual OpenCheck CheckOpen(const std::string& path) {
        OpenResult result = Open(path);
        return {result.device != nullptr, result.osError, std::move(result.detail),
                std::move(result.hint), result.failure};
    }
    // Arrival and removal events go to the handler until the token is destroyed.
    [[nodiscard]] virtual Subscription Subscribe(EventHandler handler) = 0;
    // Claims the module with this identity for one update, or is refused at once when
    // another update holds it: never waits. A hardware backend's claim reaches every
    // process and user on the machine; a simulated one only the users of its bus. Every
    // bus says which: one in front of another that kept a claim of its own would let two
    // updates through.
    [[nodiscard]] virtual ClaimResult ClaimUpdate(const std::string& identity) = 0;
};

}  // namespace verdanthos::link
