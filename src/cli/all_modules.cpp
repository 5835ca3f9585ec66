#include "cli/all_modules.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
#include "cli/module_board.h"
#include "cli/module_lines.h"
#include "session/session.h"
#include "update/log_format.h"

namespace verdanthos::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The identities of the matching interfaces present now, in bus order, each once, with
// the node each has now.
std::vector<std::string> PresentModules(link::HidBus& bus, std::uint16_t vendorId,
                                        std::uint16_t productId, std::vector<std::string>& nodes) {
    std::vector<std::string> identities;
    for (const auto& info : bus.Enumerate()) {
        if (info.vendorId == vendorId && info.productId == productId &&
            std::find(identities.begin(), identities.end(), info.identity) == identities.end()) {
            identities.push_back(info.identity);
            nodes.push_back(info.path);
        }
    }
    return identities;
}

}  // namespace

int UpdateAllModules(link::HidBus& bus, const AllModulesRequest& request, std::ostream& out,
                     std::ostream& err, StopRequest& stop) {
    std::vector<std::string> nodes;
    const std::vector<std::string> identities =
        PresentModules(bus, request.vendorId, request.productId, nodes);
    if (identities.empty()) {
        err << msg::kNoModuleFound << FormatNumber(request.vendorId, 16) << ":"
            << FormatNumber(request.productId, 16) << " found\n";
        return kExitNoDevice;
    }

    const auto started = Clock::now();
    ModuleLines lines(out, err, identities, request.json);
    ModuleBoard board(lines, request.restartTimeout);
    link::FixedIdentifiers ids({request.vendorId, request.productId, 0x100});
    std::vector<std::optional<link::OpenFailure>> lastOpenFailures(identities.size());
    {
        std::vector<std::unique_ptr<session::Session>> sessions;
        for (std::size_t i = 0; i < identities.size(); ++i) {
            sessions.push_back(std::make_unique<session::Session>(bus, ids, board.EventsFor(i)));
            session::Session& session = *sessions.back();
            session.PinDevice(identities[i]);
            session.Start();
            session.ChooseFile(request.path, request.fileName);
            session.Update();
        }
        // The stop reaches the sessions from the interrupt's thread; the listener goes
        // before they do.
        struct Unlisten {
            StopRequest& stop;
            ~Unlisten() { stop.Listen({}); }
        } unlisten{stop};
        stop.Listen([&] {
            for (const auto& session : sessions) {
                session->RequestStop();
            }
            board.Interrupt();
        });
        board.WaitForAll();
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            sessions[i]->WaitIdle(std::chrono::seconds(5));
            lastOpenFailures[i] = sessions[i]->LastOpenFailure();
        }
    }

    // One rule, from the modules' own codes alone, so that the process, the summaries and
    // the JSON results agree: an interrupted module makes it 130, else the first module
    // that was not updated gives its code. An interrupt that came after every module had
    // finished changes nothing.
    int code = kExitOk;
    const std::vector<ModuleBoard::Module> modules = board.Modules();
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const UpdateOutcome outcome = *modules[i].outcome;
        const int own = ExitFor(outcome, lastOpenFailures[i]);
        const std::optional<std::string> version =
            request.versions != nullptr ? request.versions->FirstVersionAt(nodes[i]) : std::nullopt;
        lines.Summary(
            i, outcome,
            {OutcomeName(outcome, own), own,
             std::chrono::duration<double>(modules[i].ended - started), version, std::nullopt});
        if (code == kExitOk || own == kExitInterrupted) {
            code = own;
        }
    }
    return code;
}

}  // namespace verdanthos::cli
