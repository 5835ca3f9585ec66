// How the emulated module reaches the kernel: as a uhid device (hidraw with no USB under it)
// or as a USB gadget on dummy_hcd (usbcore enumerates it, usbhid moves its reports). The
// module's behaviour lives above this in one place; a transport only appears, leaves and
// moves 64-byte reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "update/report_frame.h"

namespace vmtest {

struct DeviceDescription {
    std::string label;  // "module" or "other", for logs and the ready file
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string product;  // the product string; the loader shows another one
    std::string serial;   // the USB serial number string (empty: none)
    // uhid: the HID_PHYS the device claims. gadget: the UDC it binds to ("dummy_udc.N").
    std::string port;
};

// One output report as the module's side received it, the report ID byte already gone.
// `framed` is false when it came as something other than a plain output report.
using OutputHandler = std::function<void(std::span<const std::uint8_t> data, bool framed)>;

class ModuleTransport {
public:
    virtual ~ModuleTransport() = default;
    // Puts the device on the bus and waits until its hidraw node is there.
    virtual bool Attach() = 0;
    // Takes it off the bus (a restart or an unplug); reports not yet read are dropped.
    virtual void Detach() = 0;
    virtual bool Attached() const = 0;
    // Queues one input report (the 64 bytes after the ID byte).
    virtual void SendInput(const verdanthos::Report& report) = 0;
    // Waits, up to the limit, until the host has taken every input report queued: a device
    // that leaves the bus right after its reply must not take the reply with it. False when
    // the host had not taken them all by then.
    virtual bool FinishSending(std::chrono::milliseconds /*limit*/) { return true; }
    // What to poll: fd -1 for nothing, with the events wanted now.
    virtual int PollFd() const = 0;
    virtual short PollEvents() const = 0;
    // Called when the fd is ready: reads what came, writes what waits.
    virtual void OnReady(short revents, const OutputHandler& handler) = 0;
    // Attach and Detach may change these; changes take effect at the next Attach.
    virtual DeviceDescription& Description() = 0;
    virtual const std::string& Node() const = 0;  // the hidraw node, empty while detached
    virtual std::uint32_t Attaches() const = 0;
};

std::unique_ptr<ModuleTransport> MakeUhidTransport(DeviceDescription description);
std::unique_ptr<ModuleTransport> MakeGadgetTransport(DeviceDescription description);

// Waits up to 10 s for the hidraw node of the HID device with these identifiers and this
// HID_PHYS (kernel uevents, no polling loop); empty when none came.
std::string WaitForHidrawNode(std::uint16_t vid, std::uint16_t pid, const std::string& phys);

}  // namespace vmtest
