#include "cli/record_replay.h"

#include <filesystem>
#include <system_error>

#include "cli/exit_codes.h"
#include "cli/utf8_path.h"
#include "platform/platform.h"
#include "update/log_text.h"

namespace verdanthos::cli {

bool StartRecording(const std::string& recordPath, bool overwrite,
                    const std::vector<std::string>& inputs, link::HidBus*& bus,
                    std::unique_ptr<link::TracingBus>& recorder, std::ostream& err) {
    if (recordPath.empty()) {
        return true;
    }
    const std::string shown = EscapeControls(recordPath);
    for (const std::string& input : inputs) {
        std::error_code error;  // a file not there yet is no input of this run
        if (!input.empty() &&
            std::filesystem::equivalent(PathOf(recordPath), PathOf(input), error)) {
            err << "the record " << shown << " is " << EscapeControls(input)
                << ", an input of this run: it would be overwritten\n";
            return false;
        }
    }
    platform::RegularFile opened = platform::CreateRegularFile(
        recordPath, overwrite ? platform::Existing::Replace : platform::Existing::Refuse);
    if (!opened.file) {
        if (opened.exists) {
            err << "the record " << shown
                << " is there already: name a new file, or add --record-overwrite to replace it\n";
        } else {
            err << "cannot write the record " << shown << ": "
                << (opened.link         ? "a symbolic link, not followed; name the file itself"
                    : opened.notRegular ? "not a regular file"
                                        : platform::OsErrorText(opened.error))
                << "\n";
        }
        return false;
    }
    recorder = std::make_unique<link::TracingBus>(*bus, std::move(opened.file));
    bus = recorder.get();
    return true;
}

int FinishRecordReplay(const session::Backend& backend, const link::TracingBus* recorder,
                       const std::string& recordPath, int code, std::ostream& err) {
    if (recorder != nullptr) {
        if (const auto why = recorder->WriteError()) {
            err << "the record " << EscapeControls(recordPath)
                << " is incomplete: " << EscapeControls(*why) << "\n";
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
