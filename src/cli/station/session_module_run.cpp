#include <thread>
#include <variant>

#include "cli/advice.h"
#include "cli/exit_codes.h"
#include "cli/station/session_module_runner.h"
#include "cli/update_run.h"
#include "session/update_run.h"
#include "update/log_format.h"

namespace verdanthos::cli {
namespace {

// One module's run on a thread of its own, which waits for its result and tells it.
class SessionModuleRun : public ModuleRun, private session::UpdateRunListener {
public:
    SessionModuleRun(link::HidBus& bus, ModuleRunRequest request, ModuleRunEvents events)
        : request_(std::move(request)),
          events_(std::move(events)),
          run_(bus,
               {request_.vendorId, request_.productId, request_.identity, request_.path,
                request_.fileName, request_.restartTimeout},
               *this) {
        thread_ = std::thread([this] { Body(); });
    }
    ~SessionModuleRun() override { thread_.join(); }

    void Interrupt() override { run_.Stop(); }

private:
    void Event(const UpdateEvent& event) override {
        if (const auto* record = std::get_if<RecordAttempt>(&event)) {
            ++attempts_;  // the session's threads only, one call at a time
            retries_ += record->attempt > 1 ? 1 : 0;
        } else if (const auto* progress = std::get_if<ProgressReport>(&event)) {
            if (events_.progress && progress->percent != percent_) {
                percent_ = progress->percent;
                events_.progress(percent_);
            }
        }
    }

    void Body() {
        run_.Start();
        const session::UpdateRunResult run = run_.Wait();
        ModuleRunResult result;
        result.outcome = run.outcome;
        result.exitCode = ExitFor(run);
        result.outcomeName = OutcomeName(run.outcome, result.exitCode);
        result.reason = RunReason(run, result.exitCode);
        result.version = run.version;
        result.loaderVersion = run.loaderVersion;
        result.records = run.progress.records;
        result.bytes = run.progress.bytes;
        // Read after Wait: the session's threads have told their last event by then.
        result.attempts = attempts_;
        result.retries = retries_;
        result.duration = run.duration;
        result.identity = request_.identity;
        result.node = run.node.empty() ? request_.node : run.node;
        result.serial = run.serial.empty() ? request_.serial : run.serial;
        const double restartSeconds = static_cast<double>(request_.restartTimeout.count()) / 1000;
        if (result.exitCode == kExitInterrupted) {
            result.leftIn = ClosingLine(run, restartSeconds);
            result.detail = result.leftIn;
        } else if (result.exitCode != kExitOk) {
            AdviceFacts facts;
            facts.id =
                FormatNumber(request_.vendorId, 16) + ":" + FormatNumber(request_.productId, 16);
            facts.device = request_.identity;
            facts.restartSeconds = restartSeconds;
            AddFacts(run, facts);
            result.detail = Advice(result.exitCode, facts);
        }
        if (events_.finished) {
            events_.finished(result);
        }
    }

    const ModuleRunRequest request_;
    const ModuleRunEvents events_;
    std::uint32_t attempts_ = 0;
    std::uint32_t retries_ = 0;
    int percent_ = -1;
    session::UpdateRun run_;
    std::thread thread_;  // last: it runs Body, which uses every member above
};

}  // namespace

std::unique_ptr<ModuleRun> SessionModuleRunner::Start(const ModuleRunRequest& request,
                                                      ModuleRunEvents events) {
    return std::make_unique<SessionModuleRun>(bus_, request, std::move(events));
}

}  // namespace verdanthos::cli
