// What --all prints for its modules: every text line prefixed with "[identity] ", and with
// --json one stream of JSON lines, each module's named by its identity. As for one module,
// the log goes to standard output (standard error with --json), progress, notes, summaries
// and advice to standard error. Calls may come from any thread; each line goes out whole.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "cli/json_output.h"
#include "session/session.h"

namespace verdanthos::cli {

class ModuleLines {
public:
    // The modules are numbered in the order of identities. json: JSON lines on out, and the
    // text lines for people on err instead.
    ModuleLines(std::ostream& out, std::ostream& err, const std::vector<std::string>& identities,
                bool json);
    ~ModuleLines();
    ModuleLines(const ModuleLines&) = delete;
    ModuleLines& operator=(const ModuleLines&) = delete;

    std::size_t Count() const { return prefixes_.size(); }
    bool Json() const { return json_; }

    void Log(std::size_t module, const session::LogEvent& event);
    // A text line per tenth: several bars cannot share one terminal row.
    void Progress(std::size_t module, const session::ProgressEvent& event);
    // What the window shows in a box: on err, whatever the form.
    void Message(std::size_t module, std::string_view text);
    // JSON lines only.
    void Stage(std::size_t module, UpdateStage stage);
    void Record(std::size_t module, const RecordAttempt& record);
    void Advance(std::size_t module, const ProgressReport& report);
    void Version(std::size_t module, std::string_view text, bool loader);
    // The module restarts: the download after it counts its tenths from the start.
    void ProgressRestarts(std::size_t module);
    // A line the command line says itself.
    void Note(std::size_t module, std::string_view text);
    // The module's summary line and its last JSON line, once its outcome is settled.
    void Summary(std::size_t module, UpdateOutcome outcome, const RunResult& result);
    // The module's advice line after a failure: what went wrong and what to do next.
    void Advice(std::size_t module, std::string_view text);
    // A line of the run's own, with no module's prefix (on standard error).
    void Say(std::string_view text);

private:
    std::ostream& out_;   // standard output: flushed before anything goes to err_
    std::ostream& text_;  // the log for people
    std::ostream& err_;
    const std::vector<std::string> prefixes_;  // "[identity] "
    const bool json_;
    const std::unique_ptr<RunOutput> none_;  // the JSON outputs' text for people: none
    Mutex mutex_;
    std::vector<int> lastDecile_ GUARDED_BY(mutex_);  // of the progress last printed
    std::vector<std::unique_ptr<JsonOutput>> jsonOutputs_ GUARDED_BY(mutex_);  // with json_
};

}  // namespace verdanthos::cli
