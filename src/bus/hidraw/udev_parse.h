// Turning what the kernel says about a hid device (its uevent properties) into a
// HidInterfaceInfo. No libudev here, so all of it runs on recorded text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bus/hid_bus.h"

namespace verdanthos::link {

using PropertyMap = std::map<std::string, std::string, std::less<>>;

inline constexpr std::uint16_t kBusBluetooth = 5;  // BUS_BLUETOOTH of <linux/input.h>

struct HidId {
    std::uint16_t bus = 0;  // BUS_USB (3), BUS_BLUETOOTH (5), ...
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};

// HID_ID as the kernel prints it, "%04X:%08X:%08X" (bus:vendor:product); nothing when
// malformed or when an ID does not fit 16 bits.
std::optional<HidId> ParseHidId(std::string_view text);

// What names one interface across the module's restart on the same port, and no other.
// USB: HID_PHYS whole, the port path with its "/inputN", since every interface of a device
// shares the port. Bluetooth: HID_UNIQ, the device's own address, since HID_PHYS is the
// adapter's and shared by every device on it. Without either: the USB interface's devpath,
// and without that the hid device's own sysfs path (unique, though not kept over a restart).
std::string StableIdentity(std::uint16_t bus, std::string_view hidPhys, std::string_view hidUniq,
                           std::string_view usbInterfaceDevpath, std::string_view hidSyspath);

// The KEY=value lines of a sysfs uevent file. Lines without '=' are skipped; a value keeps
// any further '='.
PropertyMap ParseUevent(std::string_view text);

// The interface behind a hidraw node, from the properties of its hid parent. Nothing when
// there is no node, no usable HID_ID, or nothing to identify it by. The serial is HID_UNIQ,
// which the kernel fills from a USB device's iSerial (a Bluetooth device's is its address).
std::optional<HidInterfaceInfo> MakeInterfaceInfo(std::string_view devnode,
                                                  const PropertyMap& hidProperties,
                                                  std::string_view usbInterfaceDevpath,
                                                  std::string_view hidSyspath);

}  // namespace verdanthos::link
