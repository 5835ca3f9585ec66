// Turning what the kernel says about a hid device (its uevent properties) into a
// HidInterfaceInfo. No libudev here, so all of it runs on recorded text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "link/hid_bus.h"

namespace verdanthos::link {

using PropertyMap = std::map<std::string, std::string, std::less<>>;

struct HidId {
    std::uint16_t bus = 0;  // BUS_USB (3), BUS_BLUETOOTH (5), ...
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};

// HID_ID as the kernel prints it, "%04X:%08X:%08X" (bus:vendor:product); nothing when
// malformed or when an ID does not fit 16 bits.
std::optional<HidId> ParseHidId(std::string_view text);

// What identifies the module across its restart: the physical port it hangs on. HID_PHYS
// minus its "/inputN" (which names the interface, not the port); without HID_PHYS the USB
// device's devpath, and without that the hid device's own sysfs path.
std::string StableIdentity(std::string_view hidPhys, std::string_view usbDevpath,
                           std::string_view hidSyspath);

// The KEY=value lines of a sysfs uevent file. Lines without '=' are skipped; a value keeps
// any further '='.
PropertyMap ParseUevent(std::string_view text);

// The interface behind a hidraw node, from the properties of its hid parent. Nothing when
// there is no node, no usable HID_ID, or nothing to identify it by.
std::optional<HidInterfaceInfo> MakeInterfaceInfo(std::string_view devnode,
                                                  const PropertyMap& hidProperties,
                                                  std::string_view usbDevpath,
                                                  std::string_view hidSyspath);

}  // namespace verdanthos::link
