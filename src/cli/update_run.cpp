#include "cli/update_run.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>

#include "cli/exit_codes.h"
#include "cli/seconds.h"
#include "session/session.h"

namespace verdanthos::cli {

using namespace std::chrono_literals;

int RunUpdate(link::HidBus& bus, const CliOptions& options, RunOutput& output) {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<UpdateOutcome> outcome;
    session::SessionEvents events;
    events.log = [&](const session::LogEvent& event) { output.Log(event); };
    events.progress = [&](const session::ProgressEvent& event) { output.Progress(event); };
    events.message = [&](const session::MessageEvent& event) { output.Message(event.text); };
    events.finished = [&](UpdateOutcome result) {
        std::lock_guard lock(mutex);
        outcome = result;
        finished.notify_all();
    };

    link::FixedIdentifiers ids({options.vid, options.pid, 0x100});
    int code = kExitNoResponse;
    {
        session::Session session(bus, ids, events);
        session.Start();
        const auto path = std::filesystem::absolute(options.file).string();
        session.ChooseFile(path, std::filesystem::path(options.file).filename().string());
        session.Update();

        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return outcome.has_value(); });
        if (*outcome == UpdateOutcome::AwaitingRestart) {
            // The module restarts into its loader; the session resumes by itself.
            outcome.reset();
            finished.wait_for(lock, ToMilliseconds(options.restartSeconds),
                              [&] { return outcome.has_value(); });
            if (!outcome) {
                outcome = UpdateOutcome::AwaitingRestart;
                lock.unlock();
                std::ostringstream note;
                note << "Error: the device did not come back within " << options.restartSeconds
                     << " s after restarting";
                output.Note(note.str());
                lock.lock();
            }
        }
        code = ExitFor(*outcome);
        if (code == kExitNoResponse && session.LastOpenError() != 0) {
            code = kExitCannotOpen;  // it never answered because it could not be opened
        }
        lock.unlock();
        session.WaitIdle(5s);
    }
    output.Finish();
    return code;
}

}  // namespace verdanthos::cli
