// The Linux backend's reading of uevent text and hid properties, on any text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bus/hidraw/udev_parse.h"
#include "fuzz_check.h"

namespace {

using namespace verdanthos::link;

// The input as NUL-separated fields: uevent text, device node, USB devpath, hid syspath.
std::vector<std::string_view> Fields(std::string_view input) {
    std::vector<std::string_view> fields;
    while (fields.size() < 3) {
        const auto nul = input.find('\0');
        if (nul == std::string_view::npos) {
            break;
        }
        fields.push_back(input.substr(0, nul));
        input.remove_prefix(nul + 1);
    }
    fields.push_back(input);
    fields.resize(4);
    return fields;
}

void CheckHidId(std::string_view text) {
    const auto id = ParseHidId(text);
    if (!id) {
        return;
    }
    // What was read writes back, in the kernel's own format, to text that reads the same.
    char again[32];
    std::snprintf(again, sizeof again, "%04X:%08X:%08X", id->bus, id->vendor, id->product);
    const auto reread = ParseHidId(again);
    FUZZ_CHECK(reread && reread->bus == id->bus && reread->vendor == id->vendor &&
               reread->product == id->product);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fields = Fields({reinterpret_cast<const char*>(data), size});
    const std::string_view uevent = fields[0];
    const std::string_view devnode = fields[1];
    const std::string_view usbDevpath = fields[2];
    const std::string_view hidSyspath = fields[3];

    const PropertyMap properties = ParseUevent(uevent);
    std::string written;
    for (const auto& [key, value] : properties) {
        FUZZ_CHECK(!key.empty());
        FUZZ_CHECK(key.find('=') == std::string::npos && key.find('\n') == std::string::npos);
        FUZZ_CHECK(value.find('\n') == std::string::npos);
        written += key + "=" + value + "\r\n";
        CheckHidId(value);
    }
    // Written back one property a line, the properties read the same.
    FUZZ_CHECK(ParseUevent(written) == properties);
    CheckHidId(uevent);

    auto lookup = [&](const char* key) {
        const auto it = properties.find(key);
        return it == properties.end() ? std::string_view{} : std::string_view(it->second);
    };
    const std::string_view hidPhys = lookup("HID_PHYS");
    const std::string_view hidUniq = lookup("HID_UNIQ");
    const auto hidId = ParseHidId(lookup("HID_ID"));
    const std::uint16_t bus = hidId ? hidId->bus : std::uint16_t{0};
    const std::string identity = StableIdentity(bus, hidPhys, hidUniq, usbDevpath, hidSyspath);
    // The identity is always one of the names it is chosen from, whole.
    FUZZ_CHECK(identity == hidPhys || identity == hidUniq || identity == usbDevpath ||
               identity == hidSyspath);
    if (bus != kBusBluetooth && !hidPhys.empty()) {
        FUZZ_CHECK(identity == hidPhys);  // every interface keeps its own "/inputN"
    }

    const auto info = MakeInterfaceInfo(devnode, properties, usbDevpath, hidSyspath);
    if (info) {
        const auto id = ParseHidId(properties.at("HID_ID"));
        FUZZ_CHECK(id && info->vendorId == id->vendor && info->productId == id->product);
        FUZZ_CHECK(info->path == devnode && info->identity == identity && !identity.empty());
    }
    return 0;
}
