#include "cli/list_devices.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
#include "link/device_connection.h"
#include "session/version_query.h"
#include "update/log_format.h"
#include "update/log_text.h"

namespace verdanthos::cli {
namespace {

// The outcome of the check in words, used in the text line and as "reason" in JSON. A refusal for
// lack of rights gets its own wording with the hint appended when there is one; other failures
// show their detail, or "unknown error" when that is empty.
std::string Openable(const link::OpenCheck& check) {
    if (check.opens) {
        return "can be opened";
    }
    if (check.failure == link::OpenFailure::AccessDenied) {
        return std::string(kListPermissionDenied) + (check.hint.empty() ? "" : ": " + check.hint);
    }
    return "cannot be opened: " +
           (check.detail.empty() ? std::string("unknown error") : check.detail);
}

}  // namespace

int ListDevices(link::HidBus& bus, const ListRequest& request, std::ostream& out,
                std::ostream& err) {
    const std::string id = FormatNumber(request.vid, 16) + ":" + FormatNumber(request.pid, 16);
    int found = 0;
    for (const auto& info : bus.Enumerate()) {
        if (info.vendorId != request.vid || info.productId != request.pid) {
            continue;
        }
        if (!request.pin.empty() && !link::NamesInterface(request.pin, info)) {
            continue;
        }
        ++found;
        const link::OpenCheck check = bus.CheckOpen(info.path);
        const std::optional<VersionAnswer> answer =
            check.opens ? session::AskVersion(bus, request.vid, request.pid, info.path)
                        : std::nullopt;
        const std::optional<std::string> version =
            answer ? std::optional(answer->text) : std::nullopt;
        const bool inLoader = answer && answer->fromLoader;
        if (request.json) {
            nlohmann::json line{{"identity", info.identity},
                                {"node", info.path},
                                {"serial", info.serial.empty() ? nlohmann::json(nullptr)
                                                               : nlohmann::json(info.serial)},
                                {"id", id},
                                {"opens", check.opens},
                                {"version", version ? nlohmann::json(*version) : nullptr}};
            if (inLoader) {
                line["mode"] = "loader";  // only then: a module in its firmware says nothing
            }
            if (!check.opens) {
                line["reason"] = Openable(check);
            }
            out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"
                << std::flush;
            continue;
        }
        // The device wrote its serial: written out, it can neither start a line of its own
        // nor drive the terminal.
        const std::string serial =
            info.serial.empty() ? std::string("(none)") : EscapeControls(info.serial);
        std::string text = EscapeControls(info.identity) + "  " + EscapeControls(info.path) +
                           "  serial " + serial + "  " + id + "  " + Openable(check);
        if (check.opens) {
            text += "  version " + (version ? (version->empty() ? std::string("(no text)")
                                                                : EscapeControls(*version))
                                            : std::string("(no answer)"));
            if (inLoader) {
                text += "  waits in its loader (an update was left unfinished: run it again)";
            }
        }
        out << text + "\n" << std::flush;
    }
    if (found == 0) {
        err << msg::kNoModuleFound << id
            << (request.pin.empty() ? std::string() : " at " + EscapeControls(request.pin))
            << " found\n";
        return kExitNoDevice;
    }
    return kExitOk;
}

}  // namespace verdanthos::cli
