// One update of one module from the command line: a session::UpdateRun told to a
// RunOutput, and the command line's closing words.
#pragma once

#include <functional>

#include "bus/hid_bus.h"
#include "cli/advice.h"
#include "cli/cli_options.h"
#include "cli/run_output.h"
#include "cli/stop_request.h"
#include "session/update_run.h"

namespace verdanthos::cli {

// Hands a run's events to an output as they come.
class OutputListener : public session::UpdateRunListener {
public:
    explicit OutputListener(RunOutput& output) : output_(output) {}
    void Log(const session::LogEvent& event) override { output_.Log(event); }
    void Bar(const session::ProgressEvent& event) override { output_.Progress(event); }
    void Message(std::string_view text) override { output_.Message(text); }
    void Version(std::string_view text, bool loader) override { output_.Version(text, loader); }
    void Event(const UpdateEvent& event) override;

private:
    RunOutput& output_;
};

// What the command line says of a run after its log, if anything: the interrupt's line,
// the restart timeout's, or a module that declared the update complete before its last
// record.
std::string ClosingLine(const session::UpdateRunResult& run, double restartSeconds);
// The result as the outputs show it; file: the update file as given.
RunResult ResultOf(const session::UpdateRunResult& run, int code, const std::string& file);
// What the advice may name, from the run.
void AddFacts(const session::UpdateRunResult& run, AdviceFacts& facts);

// Updates the module on the bus with options.file; tells output what happens; gives the
// exit code. A raised stop ends the update between two records (or at once while the
// module restarts), says where it stopped and gives kExitInterrupted. settle, when given,
// has the last word on the code before the output is told it. What the advice may name
// goes to facts when given.
int RunUpdate(link::HidBus& bus, const CliOptions& options, RunOutput& output, StopRequest& stop,
              const std::function<int(int code)>& settle = {}, AdviceFacts* facts = nullptr);

}  // namespace verdanthos::cli
