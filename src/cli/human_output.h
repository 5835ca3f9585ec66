// The run as text for people: log lines on one stream; the bar, boxes and record lines on
// the other.
#pragma once

#include <ostream>
#include <string>

#include "base/mutex.h"
#include "cli/run_output.h"
#include "cli/terminal_progress.h"

namespace verdanthos::cli {

// How progress shows on the bar's stream.
enum class ProgressStyle {
    Bar,    // redrawn in place: a terminal that shares its screen with the log
    Lines,  // "Downloading 40%" every 10 %: a file, a pipe, a dumb terminal
};

enum class Verbosity { Quiet, Normal, Verbose };

class HumanOutput : public RunOutput {
public:
    HumanOutput(std::ostream& out, std::ostream& err, ProgressStyle style, Verbosity verbosity)
        : out_(out),
          err_(err),
          style_(style),
          verbosity_(verbosity),
          bar_(err, style == ProgressStyle::Bar && verbosity != Verbosity::Quiet) {}

    void Log(const session::LogEvent& event) override;
    void Progress(const session::ProgressEvent& event) override;
    void Stage(UpdateStage stage) override;
    void Record(const RecordAttempt& record) override;
    void Message(std::string_view text) override;
    void Version(std::string_view text, bool loader) override;
    void Note(std::string_view text) override;
    void Closing(std::string_view text) override { Note(text); }
    void Finish(const RunResult& result) override;

    // The terminal changed its size (any thread): the bar drawn again at once, to fit.
    void Resized();

private:
    // A whole line on the stream, the bar out of its way; the log's stream is flushed
    // first, so lines on two streams that end in the same pipe stay in order.
    void Line(std::ostream& stream, std::string_view line) REQUIRES(mutex_);

    Mutex mutex_;  // one line at a time on out_ and err_, and the state below
    std::ostream& out_;
    std::ostream& err_;
    const ProgressStyle style_;
    const Verbosity verbosity_;
    TerminalProgress bar_ GUARDED_BY(mutex_);
    // Lines: a "Downloading N%" line each time the shown bar passes another tenth.
    void SayTenth() REQUIRES(mutex_);

    int pos_ GUARDED_BY(mutex_) = 0;
    bool shown_ GUARDED_BY(mutex_) = false;
    int lastTenth_ GUARDED_BY(mutex_) = -1;    // the last "Downloading N%" line said N / 10
    std::string lastLine_ GUARDED_BY(mutex_);  // for Quiet: only this is said, at the end
    std::string lastNote_ GUARDED_BY(mutex_);  // for Quiet: and the tool's own last word, on err
    bool finished_ GUARDED_BY(mutex_) = false;
};

}  // namespace verdanthos::cli
