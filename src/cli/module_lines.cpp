#include "cli/module_lines.h"

#include "cli/exit_codes.h"
#include "update/log_format.h"
#include "update/log_text.h"

namespace verdanthos::cli {
namespace {

// With --json the text lines are the text for people; JSON lines have nothing to add.
class NoOutput : public RunOutput {
public:
    void Log(const session::LogEvent&) override {}
    void Progress(const session::ProgressEvent&) override {}
    void Stage(UpdateStage) override {}
    void Record(const RecordAttempt&) override {}
    void Message(std::string_view) override {}
    void Note(std::string_view) override {}
    void Finish(const RunResult&) override {}
};

std::vector<std::string> Prefixes(const std::vector<std::string>& identities) {
    std::vector<std::string> prefixes;
    for (const std::string& identity : identities) {
        // The identity comes from the bus (a uhid device names its own): it may not steer the
        // terminal.
        prefixes.push_back("[" + EscapeControls(identity) + "] ");
    }
    return prefixes;
}

}  // namespace

ModuleLines::ModuleLines(std::ostream& out, std::ostream& err,
                         const std::vector<std::string>& identities, bool json)
    : out_(out),
      text_(json ? err : out),
      err_(err),
      prefixes_(Prefixes(identities)),
      json_(json),
      none_(std::make_unique<NoOutput>()),
      lastDecile_(identities.size(), -1) {
    if (json_) {
        for (const std::string& identity : identities) {
            jsonOutputs_.push_back(std::make_unique<JsonOutput>(out, *none_, identity, false));
        }
    }
}

ModuleLines::~ModuleLines() = default;

void ModuleLines::Log(std::size_t module, const session::LogEvent& event) {
    const std::string text =
        FormatLogLine(event.text, event.timeFlag, 1,
                      event.timeFlag == 1 ? TimeText(event.localTime) : std::string(), "\n");
    MutexLock lock(mutex_);
    text_ << prefixes_[module] + text << std::flush;
    if (json_) {
        jsonOutputs_[module]->Log(event);
    }
}

void ModuleLines::Progress(std::size_t module, const session::ProgressEvent& event) {
    MutexLock lock(mutex_);
    if (json_) {
        jsonOutputs_[module]->Progress(event);
    }
    if (event.kind != session::ProgressEvent::Kind::Pos) {
        return;
    }
    int& lastDecile = lastDecile_[module];
    if (event.pos / 10 > lastDecile) {
        lastDecile = event.pos / 10;
        out_.flush();
        err_ << prefixes_[module] + "Downloading " + std::to_string(lastDecile * 10) + "%\n"
             << std::flush;
    }
}

void ModuleLines::Message(std::size_t module, std::string_view text) {
    MutexLock lock(mutex_);
    out_.flush();
    err_ << prefixes_[module] + std::string(text) + "\n" << std::flush;
    if (json_) {
        jsonOutputs_[module]->Message(text);
    }
}

void ModuleLines::Stage(std::size_t module, UpdateStage stage) {
    MutexLock lock(mutex_);
    if (json_) {
        jsonOutputs_[module]->Stage(stage);
    }
}

void ModuleLines::Record(std::size_t module, const RecordAttempt& record) {
    MutexLock lock(mutex_);
    if (json_) {
        jsonOutputs_[module]->Record(record);
    }
}

void ModuleLines::Advance(std::size_t module, const ProgressReport& report) {
    MutexLock lock(mutex_);
    if (json_) {
        jsonOutputs_[module]->Advance(report);
    }
}

void ModuleLines::Version(std::size_t module, std::string_view text, bool loader) {
    MutexLock lock(mutex_);
    if (json_) {
        jsonOutputs_[module]->Version(text, loader);
    }
}

void ModuleLines::ProgressRestarts(std::size_t module) {
    MutexLock lock(mutex_);
    // Without this, a download that stopped at 60% and began again would stay silent until it
    // passed 70%.
    lastDecile_[module] = -1;
}

void ModuleLines::Note(std::size_t module, std::string_view text) {
    MutexLock lock(mutex_);
    out_.flush();
    err_ << prefixes_[module] + std::string(text) + "\n" << std::flush;
    if (json_) {
        jsonOutputs_[module]->Note(text);
    }
}

void ModuleLines::Summary(std::size_t module, UpdateOutcome outcome, const RunResult& result) {
    std::string line = prefixes_[module] + "summary: ";
    if (result.exitCode == kExitOk) {
        line += outcome == UpdateOutcome::DeviceCompleted
                    ? "updated (the module declared it complete)"
                    : "updated";
    } else {
        line += "failed, exit code " + std::to_string(result.exitCode) + " (" +
                ExitMeaning(result.exitCode) + ")";
    }
    if (result.version) {
        line += ", version before: " + *result.version;
    }
    MutexLock lock(mutex_);
    out_.flush();
    err_ << line + "\n" << std::flush;
    if (json_) {
        jsonOutputs_[module]->Finish(result);
    }
}

void ModuleLines::Advice(std::size_t module, std::string_view text) {
    MutexLock lock(mutex_);
    out_.flush();
    err_ << prefixes_[module] + std::string(text) + "\n" << std::flush;
}

void ModuleLines::Say(std::string_view text) {
    MutexLock lock(mutex_);
    out_.flush();
    err_ << std::string(text) + "\n" << std::flush;
}

}  // namespace verdanthos::cli
