/*
 * Walks the interfaces the bus enumerates, keeps those that match the identifiers and the pin, and
 * prints one line for each as text or JSON. An interface is first checked for whether it opens;
 * only then does AskVersion run a short session on it and read what the bus noted as its version.
 * One that cannot be opened is still listed, with the reason, and counts as found.
 */
#include "cli/list_devices.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
#include "link/device_connection.h"
#include "session/session.h"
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

// The module's answer to the version query of a start-up scan pinned to the node; nothing
// when it gave none in time.
std::optional<std::string> AskVersion(VersionWatch& bus, std::uint16_t vid, std::uint16_t pid,
                                      const std::string& node) {
    link::FixedIdentifiers ids({vid, pid, 0x100});
    {
        // The inner block ends the session before the version is read. ids stands outside it
        // because the session is given a reference to it and must not outlive it.
        session::Session session(bus, ids, {});
        session.PinDevice(node);
        session.Start();
        // The wait is bounded, so a silent module holds up the list for a limited time. Its result
        // is not looked at: VersionAt tells whether an answer came.
        session.WaitIdle(std::chrono::seconds(5));
    }
    return bus.VersionAt(node);
}

}  // namespace

int ListDevices(VersionWatch& bus, const ListRequest& request, std::ostream& out,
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
        // Counted before the check, so an interface without access rights still leads to kExitOk.
        ++found;
        const link::OpenCheck check = bus.CheckOpen(info.path);
        const std::optional<std::string> version =
            check.opens ? AskVersion(bus, request.vid, request.pid, info.path) : std::nullopt;
        if (request.json) {
            nlohmann::json line{{"identity", info.identity},
                                {"node", info.path},
                                {"serial", info.serial.empty() ? nlohmann::json(nullptr)
                                                               : nlohmann::json(info.serial)},
                                {"id", id},
                                {"opens", check.opens},
                                {"version", version ? nlohmann::json(*version) : nullptr}};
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
        std::string text = info.identity + "  " + info.path + "  serial " + serial + "  " + id +
                           "  " + Openable(check);
        if (check.opens) {
            // An empty answer and no answer are kept apart: the first shows "(no text)", the
            // second "(no answer)".
            text +=
                "  version " + (version ? (version->empty() ? std::string("(no text)") : *version)
                                        : std::string("(no answer)"));
        }
        out << text + "\n" << std::flush;
    }
    // This goes to err, so out stays empty for a script that reads the list. With a pin the
    // message also names it, since other modules with the same identifiers may be present.
    if (found == 0) {
        err << msg::kNoModuleFound << id
            << (request.pin.empty() ? std::string() : " at " + request.pin) << " found\n";
        return kExitNoDevice;
    }
    return kExitOk;
}

}  // namespace verdanthos::cli
