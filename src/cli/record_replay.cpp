#include "cli/record_replay.h"

#include <CLI/CLI.hpp>

#include "cli/cli_app.h"
#include "platform/platform.h"

namespace verdanthos::cli {

void AddRecordReplayOptions(CLI::App& app, RecordReplayOptions& options) {
    app.add_option("--record", options.recordPath,
                   "write every report exchanged, and every arrival and removal, to FILE as "
                   "JSON lines (for a bug report)");
    app.add_option("--replay", options.replayPath,
                   "with --simulate: a module that answers as the --record FILE says");
}

bool StartRecording(const RecordReplayOptions& options, link::HidBus*& bus,
                    std::unique_ptr<link::TracingBus>& recorder, std::ostream& err) {
    if (options.recordPath.empty()) {
        return true;
    }
    platform::RegularFile opened = platform::CreateRegularFile(options.recordPath);
    if (!opened.file) {
        err << "cannot write the record " << options.recordPath << ": "
            << (opened.notRegular ? "not a regular file" : platform::OsErrorText(opened.error))
            << "\n";
        return false;
    }
    recorder = std::make_unique<link::TracingBus>(*bus, std::move(opened.file));
    bus = recorder.get();
    return true;
}

int FinishRecordReplay(const session::Backend& backend, const link::TracingBus* recorder,
                       const RecordReplayOptions& options, int code, std::ostream& err) {
    if (recorder != nullptr) {
        if (const auto why = recorder->WriteError()) {
            err << "the record " << options.recordPath << " is incomplete: " << *why << "\n";
        }
    }
    if (backend.replay == nullptr) {
        return code;
    }
    if (const auto why = backend.replay->Divergence()) {
        err << *why << "\n";
        return kExitDiverged;
    }
    if (const auto why = backend.replay->Unfinished()) {
        err << *why << "\n";
        return kExitDiverged;
    }
    return code;
}

}  // namespace verdanthos::cli
