/*
 * Turns each listing into a map from path to identity and reports where two successive maps
 * differ. The constructor's listing is the baseline and yields no events. Next compares with the
 * stored map and then replaces it, so listings must be passed in the order they were taken.
 */
#include "bus/listing_changes.h"

namespace verdanthos::link {

ListingChanges::ListingChanges(const std::vector<HidInterfaceInfo>& first)
    : known_(ByPath(first)) {}

std::vector<DeviceEvent> ListingChanges::Next(const std::vector<HidInterfaceInfo>& listing) {
    auto now = ByPath(listing);
    std::vector<DeviceEvent> events;
    for (const auto& [path, identity] : known_) {
        const auto it = now.find(path);
        if (it == now.end() || it->second != identity) {
            events.push_back({DeviceEvent::Kind::Removal, path, identity});
        }
    }
    for (const auto& [path, identity] : now) {
        const auto it = known_.find(path);
        if (it == known_.end() || it->second != identity) {
            events.push_back({DeviceEvent::Kind::Arrival, path, identity});
        }
    }
    // Replaced only now, since both loops still read the previous listing.
    known_ = std::move(now);
    return events;
}

std::map<std::string, std::string> ListingChanges::ByPath(
    const std::vector<HidInterfaceInfo>& listing) {
    std::map<std::string, std::string> byPath;
    for (const auto& info : listing) {
        // When a listing repeats a path, its last entry wins.
        byPath.insert_or_assign(info.path, info.identity);
    }
    return byPath;
}

}  // namespace verdanthos::link
