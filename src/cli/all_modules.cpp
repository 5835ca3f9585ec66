#include "cli/all_modules.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "base/mutex.h"
#include "cli/advice.h"
#include "cli/cli_messages.h"
#include "cli/exit_codes.h"
#include "cli/module_lines.h"
#include "cli/update_run.h"
#include "link/device_connection.h"
#include "session/update_run.h"
#include "update/log_format.h"

namespace verdanthos::cli {
namespace {

// The matching interfaces present now, in bus order, each identity once (compared as
// identities are everywhere: one module listed on two nodes is updated once).
std::vector<link::HidInterfaceInfo> PresentModules(link::HidBus& bus, std::uint16_t vendorId,
                                                   std::uint16_t productId) {
    std::vector<link::HidInterfaceInfo> modules;
    for (auto& info : bus.Enumerate()) {
        const std::string key = link::IdentityKey(info.identity);
        if (info.vendorId == vendorId && info.productId == productId &&
            std::none_of(modules.begin(), modules.end(), [&](const link::HidInterfaceInfo& m) {
                return link::IdentityKey(m.identity) == key;
            })) {
            modules.push_back(std::move(info));
        }
    }
    return modules;
}

// Where the main thread waits for every module at once: any run that may say more rings it.
class Bell {
public:
    void Ring() {
        MutexLock lock(mutex_);
        ++rung_;
        rang_.SignalAll();
    }
    std::uint64_t Rung() {
        MutexLock lock(mutex_);
        return rung_;
    }
    // Until it rings after seen, or until (when given) passes.
    void WaitAfter(std::uint64_t seen, std::optional<std::chrono::steady_clock::time_point> until) {
        MutexLock lock(mutex_);
        while (rung_ == seen && (!until || std::chrono::steady_clock::now() < *until)) {
            if (until) {
                rang_.WaitUntil(*until);
            } else {
                rang_.Wait();
            }
        }
    }

private:
    Mutex mutex_;
    CondVar rang_{mutex_};
    std::uint64_t rung_ GUARDED_BY(mutex_) = 0;
};

// One module's run, told to its lines.
class ModuleListener : public session::UpdateRunListener {
public:
    ModuleListener(ModuleLines& lines, std::size_t module, Bell& bell)
        : lines_(lines), module_(module), bell_(bell) {}
    void Changed() override { bell_.Ring(); }
    void Log(const session::LogEvent& event) override { lines_.Log(module_, event); }
    void Bar(const session::ProgressEvent& event) override { lines_.Progress(module_, event); }
    void Message(std::string_view text) override { lines_.Message(module_, text); }
    void Version(std::string_view text, bool loader) override {
        lines_.Version(module_, text, loader);
    }
    void Event(const UpdateEvent& event) override {
        if (const auto* stage = std::get_if<UpdateStage>(&event)) {
            if (*stage == UpdateStage::AwaitingRestart) {
                lines_.ProgressRestarts(module_);  // the download after it counts from 0
            }
            if (*stage != UpdateStage::Handshake && *stage != UpdateStage::Finished) {
                lines_.Stage(module_, *stage);
            }
        } else if (const auto* record = std::get_if<RecordAttempt>(&event)) {
            lines_.Record(module_, *record);
        } else if (const auto* report = std::get_if<ProgressReport>(&event)) {
            lines_.Advance(module_, *report);
        }
    }

private:
    ModuleLines& lines_;
    const std::size_t module_;
    Bell& bell_;
};

std::string ExitRule(int code, std::size_t updated, std::size_t modules,
                     const std::string& firstFailed) {
    std::string line = std::to_string(updated) + " of " + std::to_string(modules) +
                       " modules updated; exit code " + std::to_string(code);
    if (code == kExitOk) {
        return line + ": every module was updated";
    }
    if (code == kExitInterrupted) {
        return line + " (interrupted): an interrupt stopped the run";
    }
    return line + " (" + ExitMeaning(code) + "), the code of " + firstFailed +
           ", the first module in port order that was not updated";
}

}  // namespace

int UpdateAllModules(link::HidBus& bus, const AllModulesRequest& request, std::ostream& out,
                     std::ostream& err, StopRequest& stop) {
    const std::vector<link::HidInterfaceInfo> present =
        PresentModules(bus, request.vendorId, request.productId);
    if (present.empty()) {
        err << msg::kNoModuleFound << FormatNumber(request.vendorId, 16) << ":"
            << FormatNumber(request.productId, 16) << " found\n";
        return kExitNoDevice;  // said once, as --list says it
    }
    std::vector<std::string> identities;
    for (const auto& info : present) {
        identities.push_back(info.identity);
    }
    ModuleLines lines(out, err, identities, request.json);
    for (const std::string& port : request.ports) {
        if (std::none_of(identities.begin(), identities.end(), [&](const std::string& identity) {
                return link::IdentityKey(identity) == link::IdentityKey(port);
            })) {
            lines.Say("[" + port + "] no module on this port: nothing to update there");
        }
    }

    Bell bell;
    std::vector<std::unique_ptr<ModuleListener>> listeners;
    std::vector<std::unique_ptr<session::UpdateRun>> runs;
    for (std::size_t i = 0; i < identities.size(); ++i) {
        listeners.push_back(std::make_unique<ModuleListener>(lines, i, bell));
        runs.push_back(std::make_unique<session::UpdateRun>(
            bus,
            session::UpdateRunRequest{request.vendorId, request.productId, identities[i],
                                      request.path, request.fileName, request.restartTimeout},
            *listeners.back()));
    }
    std::vector<session::UpdateRunResult> results;
    {
        // The stop reaches the runs from the interrupt's thread; the listener goes before
        // they do.
        struct Unlisten {
            StopRequest& stop;
            ~Unlisten() { stop.Listen({}); }
        } unlisten{stop};
        for (const auto& run : runs) {
            run->Start();
        }
        stop.Listen([&runs] {
            for (const auto& run : runs) {
                run->Stop();
            }
        });
        // Every module is looked at whenever one may say more, so that each one's note
        // (its restart timeout, where an interrupt left it) comes when it happens.
        const double seconds = static_cast<double>(request.restartTimeout.count()) / 1000;
        std::vector<std::optional<session::UpdateRunResult>> ended(runs.size());
        std::size_t open = runs.size();
        while (open > 0) {
            const std::uint64_t seen = bell.Rung();
            std::optional<std::chrono::steady_clock::time_point> next;
            for (std::size_t i = 0; i < runs.size(); ++i) {
                if (ended[i]) {
                    continue;
                }
                ended[i] = runs[i]->Poll();
                if (ended[i]) {
                    --open;
                    if (const std::string last = ClosingLine(*ended[i], seconds); !last.empty()) {
                        lines.Note(i, last);
                    }
                } else if (const auto deadline = runs[i]->NextDeadline()) {
                    next = next ? std::min(*next, *deadline) : *deadline;
                }
            }
            if (open > 0) {
                bell.WaitAfter(seen, next);
            }
        }
        for (const auto& run : runs) {
            results.push_back(run->Wait());  // has its result: only lets its session settle
        }
    }

    // One rule, from the modules' own codes alone, so that the process, the summaries and
    // the JSON results agree: an interrupted module makes it 130, else the first module
    // that was not updated gives its code. An interrupt that came after every module had
    // finished changes nothing.
    int code = kExitOk;
    std::size_t updated = 0;
    std::string firstFailed;
    std::vector<std::string> advice(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const session::UpdateRunResult& run = results[i];
        const int own = ExitFor(run);
        AdviceFacts facts;
        AddFacts(run, facts);
        facts.id = request.idText;
        facts.device = identities[i];
        facts.restartSeconds = static_cast<double>(request.restartTimeout.count()) / 1000;
        RunResult result = ResultOf(run, own, request.file);
        if (own != kExitOk) {
            advice[i] = Advice(own, facts);
            result.detail = advice[i];
        }
        lines.Summary(i, run.outcome, result);
        if (own == kExitOk) {
            ++updated;
        } else if (firstFailed.empty()) {
            firstFailed = identities[i];
        }
        if (code == kExitOk || own == kExitInterrupted) {
            code = own;
        }
    }
    for (std::size_t i = 0; i < advice.size(); ++i) {
        if (!advice[i].empty()) {
            lines.Advice(i, advice[i]);
        }
    }
    lines.Say(ExitRule(code, updated, results.size(), firstFailed));
    return code;
}

}  // namespace verdanthos::cli
