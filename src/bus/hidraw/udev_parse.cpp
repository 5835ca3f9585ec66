/*
 * Turns the text properties of a hid parent into the interface record the bus lists and names
 * devices by. MakeInterfaceInfo ties the steps together: HID_ID is parsed first because its bus
 * number decides which property becomes the identity, and a step that yields nothing usable drops
 * the whole interface. No state is kept and no device is touched, so the result depends on the
 * arguments alone.
 */
#include "bus/hidraw/udev_parse.h"

#include <charconv>

namespace verdanthos::link {
namespace {

// One hex field of at most maxDigits digits, all of it consumed.
std::optional<std::uint32_t> ParseHexField(std::string_view field, std::size_t maxDigits) {
    if (field.empty() || field.size() > maxDigits) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value, 16);
    // from_chars stops without an error at the first character that is not a hex digit: "12G4"
    // gives 0x12, and only the ptr check refuses it.
    if (ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint16_t> ParseId16(std::string_view field, std::size_t maxDigits) {
    const auto value = ParseHexField(field, maxDigits);
    // Digits and value are limited apart: "00001234" passes as 0x1234, while "00010000" is refused
    // instead of being cut to 0.
    if (!value || *value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

// The view points into the map, which must outlive it. A missing key and an empty value look the
// same.
std::string_view Lookup(const PropertyMap& properties, std::string_view key) {
    const auto it = properties.find(key);
    return it == properties.end() ? std::string_view{} : std::string_view{it->second};
}

}  // namespace

std::optional<HidId> ParseHidId(std::string_view text) {
    const auto first = text.find(':');
    const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    // "0003:00001234:0000ABCD" has its colons at 4 and 13, giving fields of 4, 8 and 8 digits. A
    // third colon would land in the product field and fail there.
    const auto bus = ParseId16(text.substr(0, first), 4);
    const auto vendor = ParseId16(text.substr(first + 1, second - first - 1), 8);
    const auto product = ParseId16(text.substr(second + 1), 8);
    if (!bus || !vendor || !product) {
        return std::nullopt;
    }
    return HidId{*bus, *vendor, *product};
}

// The syspath comes last since its final part carries a number that changes on each reconnect.
std::string StableIdentity(std::uint16_t bus, std::string_view hidPhys, std::string_view hidUniq,
                           std::string_view usbInterfaceDevpath, std::string_view hidSyspath) {
    if (bus == kBusBluetooth) {
        return std::string(hidUniq.empty() ? hidSyspath : hidUniq);
    }
    if (!hidPhys.empty()) {
        return std::string(hidPhys);
    }
    return std::string(usbInterfaceDevpath.empty() ? hidSyspath : usbInterfaceDevpath);
}

PropertyMap ParseUevent(std::string_view text) {
    PropertyMap properties;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        // Without a newline the count is npos, so an unterminated last line is still read whole.
        auto line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Only the first '=' splits, so a value may hold more of them.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        properties.insert_or_assign(std::string(line.substr(0, equals)),
                                    std::string(line.substr(equals + 1)));
    }
    return properties;
}

std::optional<HidInterfaceInfo> MakeInterfaceInfo(std::string_view devnode,
                                                  const PropertyMap& hidProperties,
                                                  std::string_view usbInterfaceDevpath,
                                                  std::string_view hidSyspath) {
    if (devnode.empty()) {
        return std::nullopt;
    }
    const auto id = ParseHidId(Lookup(hidProperties, "HID_ID"));
    if (!id) {
        return std::nullopt;
    }
    const std::string_view uniq = Lookup(hidProperties, "HID_UNIQ");
    auto identity = StableIdentity(id->bus, Lookup(hidProperties, "HID_PHYS"), uniq,
                                   usbInterfaceDevpath, hidSyspath);
    // Unrelated devices would share an empty identity, and with it one update claim.
    if (identity.empty()) {
        return std::nullopt;
    }
    return HidInterfaceInfo{std::string(devnode), std::move(identity), id->vendor, id->product,
                            std::string(uniq)};
}

}  // namespace verdanthos::link
