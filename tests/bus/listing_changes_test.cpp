// The events a rescan stands for: what left, then what came, by node and identity.
#include "bus/listing_changes.h"

#include <gtest/gtest.h>

namespace verdanthos::link {
namespace {

// Turns each event into a sign, the node, "=", the identity and a trailing space, so one string
// comparison checks kind, order and number at once. No events give "".
std::string Show(const std::vector<DeviceEvent>& events) {
    std::string text;
    for (const auto& event : events) {
        text += (event.kind == DeviceEvent::Kind::Arrival ? "+" : "-") + event.path + "=" +
                event.identity + " ";
    }
    return text;
}

TEST(ListingChanges, EachRescanGivesWhatLeftThenWhatCame) {
    const HidInterfaceInfo a{"/dev/hidraw0", "usb-1", 1, 2, ""};
    const HidInterfaceInfo b{"/dev/hidraw1", "usb-2", 1, 2, ""};
    const HidInterfaceInfo reused{"/dev/hidraw0", "usb-3", 1, 2, ""};  // a's node, another device
    // The first listing is the baseline, so step one reports no arrival for a.
    ListingChanges changes({a});
    const struct {
        const char* name;
        std::vector<HidInterfaceInfo> listing;
        std::string events;
    } steps[] = {
        {"nothing changed", {a}, ""},
        {"one came", {a, b}, "+/dev/hidraw1=usb-2 "},
        {"one left", {b}, "-/dev/hidraw0=usb-1 "},
        {"a node taken by another device", {reused, b}, "+/dev/hidraw0=usb-3 "},
        {"reused again", {a, b}, "-/dev/hidraw0=usb-3 +/dev/hidraw0=usb-1 "},
        {"all gone", {}, "-/dev/hidraw0=usb-1 -/dev/hidraw1=usb-2 "},
    };
    // All steps share one ListingChanges, so each listing is compared with the one before it: {b}
    // after {a, b} gives only a's removal. Reordering the rows changes what they must expect.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(Show(changes.Next(step.listing)), step.events);
    }
}

}  // namespace
}  // namespace verdanthos::link
