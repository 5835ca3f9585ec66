// What changed between two listings of a bus, as the arrival and removal events a bus with
// device notifications would have sent: for a backend without notifications, which lists
// its interfaces again on a timer instead.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bus/hid_bus.h"

namespace verdanthos::link {

class ListingChanges {
public:
    explicit ListingChanges(const std::vector<HidInterfaceInfo>& first);

    // The events from the last listing to this one: removals first, since a node reused by
    // another device reads as the old one's removal, then the new one's arrival.
    std::vector<DeviceEvent> Next(const std::vector<HidInterfaceInfo>& now);

private:
    static std::map<std::string, std::string> ByPath(const std::vector<HidInterfaceInfo>& listing);

    std::map<std::string, std::string> known_;  // path -> identity at the last listing
};

}  // namespace verdanthos::link
