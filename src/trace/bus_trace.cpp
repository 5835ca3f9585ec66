#include "trace/bus_trace.h"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <utility>

#include "update/hex_text.h"
#include "update/log_text.h"

namespace verdanthos::link {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using Kind = TraceEntry::Kind;

// A refused value; what() says which and why.
class TraceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A line nests at most an array of objects inside the line's object.
constexpr int kMaxNesting = 3;

struct KindName {
    Kind kind;
    const char* name;
};
constexpr std::array<KindName, 10> kKindNames{{
    {Kind::Start, "start"},
    {Kind::Enumerate, "enumerate"},
    {Kind::Open, "open"},
    {Kind::Out, "out"},
    {Kind::WriteResult, "write_result"},
    {Kind::In, "in"},
    {Kind::ReadEnd, "read_end"},
    {Kind::Close, "close"},
    {Kind::Arrival, "arrival"},
    {Kind::Removal, "removal"},
}};

struct StatusName {
    IoStatus status;
    const char* name;
};
constexpr std::array<StatusName, 5> kStatusNames{{
    {IoStatus::Ok, "ok"},
    {IoStatus::Cancelled, "cancelled"},
    {IoStatus::Gone, "gone"},
    {IoStatus::Unsupported, "unsupported"},
    {IoStatus::Failed, "failed"},
}};

const char* NameOf(Kind kind) {
    for (const auto& k : kKindNames) {
        if (k.kind == kind) {
            return k.name;
        }
    }
    return "?";
}

const char* NameOf(IoStatus status) {
    for (const auto& s : kStatusNames) {
        if (s.status == status) {
            return s.name;
        }
    }
    return "?";
}

std::string Hex4(std::uint16_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value = static_cast<std::uint16_t>(value >> 4);
    }
    return text;
}

OrderedJson InterfacesJson(const std::vector<HidInterfaceInfo>& interfaces) {
    OrderedJson list = OrderedJson::array();
    for (const auto& info : interfaces) {
        OrderedJson item{{"path", info.path},
                         {"identity", info.identity},
                         {"vid", Hex4(info.vendorId)},
                         {"pid", Hex4(info.productId)}};
        if (!info.serial.empty()) {
            item["serial"] = info.serial;  // left out when none, as traces before it had none
        }
        list.push_back(std::move(item));
    }
    return list;
}

// The keys each kind of line may carry besides "t" and "event".
std::set<std::string> KeysOf(Kind kind) {
    switch (kind) {
        case Kind::Start:
            return {"format", "interfaces"};
        case Kind::Enumerate:
            return {"interfaces"};
        case Kind::Open:
            return {"path", "device", "os_error", "detail", "hint"};
        case Kind::Out:
            return {"device", "frame", "report"};
        case Kind::WriteResult:
            return {"device", "frame", "status", "os_error", "detail"};
        case Kind::In:
            return {"device", "report", "count"};
        case Kind::ReadEnd:
            return {"device", "status", "os_error", "detail"};
        case Kind::Close:
            return {"device"};
        case Kind::Arrival:
        case Kind::Removal:
            return {"path", "identity"};
    }
    return {};
}

const Json& Need(const Json& doc, const char* key) {
    const auto it = doc.find(key);
    if (it == doc.end()) {
        throw TraceError(std::string("\"") + key + "\" is missing");
    }
    return *it;
}

std::uint64_t Whole(const Json& value, const char* key, std::uint64_t min, std::uint64_t max) {
    if (!value.is_number_unsigned()) {
        throw TraceError(std::string("\"") + key + "\" is not a whole number");
    }
    const auto number = value.get<std::uint64_t>();
    if (number < min || number > max) {
        throw TraceError(std::string("\"") + key + "\" is out of range [" + std::to_string(min) +
                         ", " + std::to_string(max) + "]");
    }
    return number;
}

std::string Text(const Json& value, const char* key) {
    if (!value.is_string()) {
        throw TraceError(std::string("\"") + key + "\" is not a string");
    }
    // A trace comes from anywhere: its texts are shown, and must not be able to start lines
    // of their own (a fake success) or drive the terminal. The cap holds for what is kept,
    // so that a trace written again reads back.
    auto text = EscapeControls(value.get_ref<const std::string&>());
    if (text.size() > kMaxTraceText) {
        throw TraceError(std::string("\"") + key + "\" is longer than " +
                         std::to_string(kMaxTraceText) + " bytes");
    }
    return text;
}

std::string OptionalText(const Json& doc, const char* key) {
    const auto it = doc.find(key);
    return it == doc.end() ? std::string() : Text(*it, key);
}

int OptionalOsError(const Json& doc) {
    const auto it = doc.find("os_error");
    return it == doc.end()
               ? 0
               : static_cast<int>(Whole(*it, "os_error", 0, std::numeric_limits<int>::max()));
}

std::uint16_t Id(const Json& value, const char* key) {
    const std::string text = Text(value, key);
    std::uint16_t id = 0;
    if (text.size() != 4) {
        throw TraceError(std::string("\"") + key + "\" is not 4 hex digits");
    }
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            throw TraceError(std::string("\"") + key + "\" is not 4 hex digits");
        }
        id = static_cast<std::uint16_t>((id << 4) | digit);
    }
    return id;
}

std::vector<HidInterfaceInfo> Interfaces(const Json& value) {
    if (!value.is_array()) {
        throw TraceError("\"interfaces\" is not an array");
    }
    if (value.size() > kMaxTraceInterfaces) {
        throw TraceError("more than " + std::to_string(kMaxTraceInterfaces) + " interfaces");
    }
    std::vector<HidInterfaceInfo> interfaces;
    for (const Json& item : value) {
        // The serial is optional: a trace written before serials were kept has none.
        const bool withSerial = item.is_object() && item.contains("serial");
        if (!item.is_object() || item.size() != (withSerial ? 5u : 4u)) {
            throw TraceError(
                "an interface is not an object of path, identity, vid, pid and maybe serial");
        }
        interfaces.push_back({Text(Need(item, "path"), "path"),
                              Text(Need(item, "identity"), "identity"),
                              Id(Need(item, "vid"), "vid"), Id(Need(item, "pid"), "pid"),
                              OptionalText(item, "serial")});
    }
    return interfaces;
}

std::uint32_t Number(const Json& doc, const char* key) {
    return static_cast<std::uint32_t>(
        Whole(Need(doc, key), key, 1, std::numeric_limits<std::uint32_t>::max()));
}

Report ReportOf(const Json& doc) {
    const auto report = ParseReportHex(Text(Need(doc, "report"), "report"));
    if (!report) {
        throw TraceError("\"report\" is not 130 hex digits (65 bytes)");
    }
    return *report;
}

IoStatus StatusOf(const Json& doc) {
    const std::string text = Text(Need(doc, "status"), "status");
    for (const auto& s : kStatusNames) {
        if (text == s.name && s.status != IoStatus::Ok) {
            return s.status;
        }
    }
    throw TraceError("\"status\" is not one of cancelled, gone, unsupported, failed");
}

Json ParseNested(std::string_view line) {
    const Json::parser_callback_t limit = [](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxNesting) {
            throw TraceError("nesting deeper than " + std::to_string(kMaxNesting) + " levels");
        }
        return true;
    };
    return Json::parse(line.begin(), line.end(), limit);
}

TraceEntry Read(const Json& doc) {
    if (!doc.is_object()) {
        throw TraceError("a line is a JSON object");
    }
    TraceEntry entry;
    const std::string event = Text(Need(doc, "event"), "event");
    const auto kind = std::find_if(kKindNames.begin(), kKindNames.end(),
                                   [&](const KindName& k) { return event == k.name; });
    if (kind == kKindNames.end()) {
        throw TraceError("unknown event \"" + event.substr(0, 40) + "\"");
    }
    entry.kind = kind->kind;
    entry.timeUs = Whole(Need(doc, "t"), "t", 0, kMaxTraceTimeUs);
    const auto keys = KeysOf(entry.kind);
    for (const auto& [key, value] : doc.items()) {
        if (key != "t" && key != "event" && !keys.contains(key)) {
            throw TraceError("unknown key \"" + key.substr(0, 40) + "\" in a " + event + " line");
        }
    }
    switch (entry.kind) {
        case Kind::Start:
            if (Whole(Need(doc, "format"), "format", 0, 1000) != kTraceFormat) {
                throw TraceError("format " + Need(doc, "format").dump() + " is not " +
                                 std::to_string(kTraceFormat));
            }
            entry.interfaces = Interfaces(Need(doc, "interfaces"));
            break;
        case Kind::Enumerate:
            entry.interfaces = Interfaces(Need(doc, "interfaces"));
            break;
        case Kind::Open:
            entry.path = Text(Need(doc, "path"), "path");
            if (doc.contains("device")) {
                entry.device = Number(doc, "device");
                if (doc.contains("os_error") || doc.contains("detail") || doc.contains("hint")) {
                    throw TraceError("an open with a device carries no error");
                }
            } else {
                entry.osError = OptionalOsError(doc);
                entry.detail = OptionalText(doc, "detail");
                entry.hint = OptionalText(doc, "hint");
            }
            break;
        case Kind::Out:
            entry.device = Number(doc, "device");
            entry.frame = Number(doc, "frame");
            entry.report = ReportOf(doc);
            break;
        case Kind::WriteResult:
            entry.device = Number(doc, "device");
            entry.frame = Number(doc, "frame");
            entry.status = StatusOf(doc);
            entry.osError = OptionalOsError(doc);
            entry.detail = OptionalText(doc, "detail");
            break;
        case Kind::In:
            entry.device = Number(doc, "device");
            entry.report = ReportOf(doc);
            if (const auto it = doc.find("count"); it != doc.end()) {
                entry.count = static_cast<std::uint32_t>(Whole(*it, "count", 1, kReportSize));
            }
            break;
        case Kind::ReadEnd:
            entry.device = Number(doc, "device");
            entry.status = StatusOf(doc);
            entry.osError = OptionalOsError(doc);
            entry.detail = OptionalText(doc, "detail");
            break;
        case Kind::Close:
            entry.device = Number(doc, "device");
            break;
        case Kind::Arrival:
        case Kind::Removal:
            entry.path = Text(Need(doc, "path"), "path");
            entry.identity = Text(Need(doc, "identity"), "identity");
            break;
    }
    return entry;
}

// The checks that span lines: what one line cannot tell.
void CheckOrder(const TraceEntry& entry, bool first, std::uint64_t lastTime, std::uint32_t& frames,
                std::uint32_t& devices) {
    if (first != (entry.kind == Kind::Start)) {
        throw TraceError(first ? "the first line is not a start line" : "a second start line");
    }
    if (entry.timeUs < lastTime) {
        throw TraceError("\"t\" goes back in time");
    }
    switch (entry.kind) {
        case Kind::Open:
            if (entry.device != 0) {
                if (entry.device != devices + 1) {
                    throw TraceError("device " + std::to_string(entry.device) +
                                     " is not the next device, " + std::to_string(devices + 1));
                }
                ++devices;
            }
            break;
        case Kind::Out:
            if (entry.frame != frames + 1) {
                throw TraceError("frame " + std::to_string(entry.frame) +
                                 " is not the next frame, " + std::to_string(frames + 1));
            }
            ++frames;
            [[fallthrough]];
        case Kind::WriteResult:
            if (entry.frame > frames) {
                throw TraceError("a result for frame " + std::to_string(entry.frame) +
                                 ", which was never written");
            }
            [[fallthrough]];
        case Kind::In:
        case Kind::ReadEnd:
        case Kind::Close:
            if (entry.device > devices) {
                throw TraceError("device " + std::to_string(entry.device) + " was never opened");
            }
            break;
        default:
            break;
    }
}

}  // namespace

std::string ReportHex(const Report& report) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(report.size() * 2);
    for (const std::uint8_t byte : report) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return text;
}

std::optional<Report> ParseReportHex(std::string_view text) {
    if (text.size() != kReportSize * 2) {
        return std::nullopt;
    }
    Report report{};
    for (std::size_t i = 0; i < kReportSize; ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        report[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return report;
}

std::string FormatTraceLine(const TraceEntry& entry) {
    OrderedJson line;
    line["t"] = entry.timeUs;
    line["event"] = NameOf(entry.kind);
    const auto addError = [&] {
        if (entry.osError != 0) {
            line["os_error"] = entry.osError;
        }
        if (!entry.detail.empty()) {
            line["detail"] = entry.detail;
        }
    };
    switch (entry.kind) {
        case Kind::Start:
            line["format"] = kTraceFormat;
            line["interfaces"] = InterfacesJson(entry.interfaces);
            break;
        case Kind::Enumerate:
            line["interfaces"] = InterfacesJson(entry.interfaces);
            break;
        case Kind::Open:
            line["path"] = entry.path;
            if (entry.device != 0) {
                line["device"] = entry.device;
            } else {
                addError();
                if (!entry.hint.empty()) {
                    line["hint"] = entry.hint;
                }
            }
            break;
        case Kind::Out:
            line["device"] = entry.device;
            line["frame"] = entry.frame;
            line["report"] = ReportHex(entry.report);
            break;
        case Kind::WriteResult:
            line["device"] = entry.device;
            line["frame"] = entry.frame;
            line["status"] = NameOf(entry.status);
            addError();
            break;
        case Kind::In:
            line["device"] = entry.device;
            line["report"] = ReportHex(entry.report);
            if (entry.count != kReportSize) {
                line["count"] = entry.count;
            }
            break;
        case Kind::ReadEnd:
            line["device"] = entry.device;
            line["status"] = NameOf(entry.status);
            addError();
            break;
        case Kind::Close:
            line["device"] = entry.device;
            break;
        case Kind::Arrival:
        case Kind::Removal:
            line["path"] = entry.path;
            line["identity"] = entry.identity;
            break;
    }
    // A path from the OS need not be UTF-8: keep the line valid JSON whatever it holds.
    return line.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::optional<TraceEntry> ParseTraceLine(std::string_view line, std::string& error) {
    if (line.size() > kMaxTraceLineBytes) {
        error = "longer than " + std::to_string(kMaxTraceLineBytes) + " bytes";
        return std::nullopt;
    }
    try {
        return Read(ParseNested(line));
    } catch (const nlohmann::json::parse_error&) {
        // The JSON library's own words name its exception and count columns; the line
        // is named by the caller.
        error =
            "this is not JSON (a quote, comma, colon or brace missing or one too many, or "
            "the line cut short)";
        return std::nullopt;
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

std::optional<std::vector<TraceEntry>> ParseTrace(std::string_view text, std::string& error) {
    if (text.size() > kMaxTraceBytes) {
        error = "larger than " + std::to_string(kMaxTraceBytes) + " bytes";
        return std::nullopt;
    }
    std::vector<TraceEntry> entries;
    std::uint32_t frames = 0;
    std::uint32_t devices = 0;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);  // the file went through an editor on Windows
        }
        if (line.empty()) {
            continue;
        }
        std::string why;
        auto entry = ParseTraceLine(line, why);
        try {
            if (entry) {
                CheckOrder(*entry, entries.empty(), entries.empty() ? 0 : entries.back().timeUs,
                           frames, devices);
            }
        } catch (const TraceError& e) {
            why = e.what();
            entry.reset();
        }
        if (!entry) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return std::nullopt;
        }
        entries.push_back(std::move(*entry));
    }
    if (entries.empty()) {
        error = "empty: no start line";
        return std::nullopt;
    }
    return entries;
}

}  // namespace verdanthos::link
