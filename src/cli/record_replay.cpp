/*
 * Brackets a run: StartRecording swaps the caller's bus pointer for a recorder before the run, and
 * FinishRecordReplay turns the trace's and the replay's state into messages and the final exit
 * code after it. The recorder forwards to the first bus and is owned by the caller, so both must
 * outlive every use of the swapped pointer.
 */
#include "cli/record_replay.h"

#include <filesystem>
#include <system_error>

#include "cli/exit_codes.h"
#include "cli/utf8_path.h"
#include "platform/platform.h"

namespace verdanthos::cli {

bool StartRecording(const std::string& recordPath, const std::vector<std::string>& inputs,
                    link::HidBus*& bus, std::unique_ptr<link::TracingBus>& recorder,
                    std::ostream& err) {
    if (recordPath.empty()) {
        return true;
    }
    // Must precede CreateRegularFile, which would already have overwritten the input. equivalent
    // compares the files themselves, so "a.trace" and "./a.trace" count as one.
    for (const std::string& input : inputs) {
        std::error_code error;  // a file not there yet is no input of this run
        if (!input.empty() &&
            std::filesystem::equivalent(PathOf(recordPath), PathOf(input), error)) {
            err << "the record " << recordPath << " is " << input
                << ", an input of this run: it would be overwritten\n";
            return false;
        }
    }
    platform::RegularFile opened = platform::CreateRegularFile(recordPath);
    if (!opened.file) {
        err << "cannot write the record " << recordPath << ": "
            << (opened.notRegular ? "not a regular file" : platform::OsErrorText(opened.error))
            << "\n";
        return false;
    }
    // Wraps the bus before the pointer moves; from here on, calls through bus pass the recorder.
    recorder = std::make_unique<link::TracingBus>(*bus, std::move(opened.file));
    bus = recorder.get();
    return true;
}

int FinishRecordReplay(const session::Backend& backend, const link::TracingBus* recorder,
                       const std::string& recordPath, int code, std::ostream& err) {
    if (recorder != nullptr) {
        // Only reported: an incomplete trace leaves the exit code as it was.
        if (const auto why = recorder->WriteError()) {
            err << "the record " << recordPath << " is incomplete: " << *why << "\n";
        }
    }
    if (backend.replay == nullptr) {
        return code;
    }
    // Asked before Unfinished, so a replay that did both reports only where it diverged. Either
    // replaces code, even one that was already a failure.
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
