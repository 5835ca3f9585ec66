#include "cli/human_output.h"

#include "update/log_format.h"

namespace verdanthos::cli {

// One write per line: an unbuffered stream writes each piece on its own, and a reader at
// the other end of a pipe could take a piece for a line.
void HumanOutput::Line(std::ostream& stream, std::string_view line) {
    std::string whole(line);
    whole += '\n';
    bar_.Around([&] {
        out_.flush();
        stream << whole << std::flush;
    });
}

void HumanOutput::Log(const session::LogEvent& event) {
    std::string line =
        FormatLogLine(event.text, event.timeFlag, event.lineBreakFlag,
                      event.timeFlag == 1 ? TimeText(event.localTime) : std::string(), "");
    MutexLock lock(mutex_);
    if (verbosity_ == Verbosity::Quiet) {
        lastLine_ = std::move(line);
        return;
    }
    if (event.lineBreakFlag == 1) {
        Line(out_, line);
    } else {
        // Without a line break the piece goes out as it is, so whatever out_ gets next continues
        // on the same line.
        bar_.Around([&] { out_ << line << std::flush; });
    }
}

void HumanOutput::Progress(const session::ProgressEvent& event) {
    MutexLock lock(mutex_);
    switch (event.kind) {
        case session::ProgressEvent::Kind::Pos:
            bar_.SetPos(event.pos);
            // Kept even while the bar is hidden, so that SayTenth has the position at hand when
            // Show comes.
            pos_ = event.pos;
            SayTenth();
            break;
        case session::ProgressEvent::Kind::Label:
            bar_.SetLabel(event.label);
            break;
        case session::ProgressEvent::Kind::Show:
            bar_.Show(event.visible);
            // Only the step from hidden to shown starts the count again. A repeated Show of a
            // visible bar must not, or the same tenth would be said twice.
            if (event.visible && !shown_) {
                lastTenth_ = -1;  // a new download counts from 0 again
            }
            shown_ = event.visible;
            SayTenth();
            break;
    }
}

void HumanOutput::SayTenth() {
    // Integer division gives the tenth: with 3 said last, position 47 gives 4 and the line
    // "Downloading 40%", and 48 then says nothing. A jump from 12 to 57 says only 50%. Starting
    // from -1 lets position 0 be said too.
    if (style_ == ProgressStyle::Lines && verbosity_ != Verbosity::Quiet && shown_ &&
        pos_ / 10 > lastTenth_) {
        lastTenth_ = pos_ / 10;
        Line(err_, "Downloading " + std::to_string(lastTenth_ * 10) + "%");
    }
}

void HumanOutput::Stage(UpdateStage /*stage*/) {}

void HumanOutput::Record(const RecordAttempt& record) {
    if (verbosity_ != Verbosity::Verbose) {
        return;
    }
    std::string line = "record " + std::to_string(record.number) + " at 0x" +
                       FormatNumber(static_cast<std::int32_t>(record.offset), 16) + ", " +
                       std::to_string(record.size) + " bytes, attempt " +
                       std::to_string(record.attempt) + ": ";
    // substr(2) drops the first two characters of the formatted status. It throws when the text
    // has fewer than two, so this relies on FormatNumber padding its result.
    line += record.answered ? "status 0x" + FormatNumber(record.status, 16).substr(2)
                            : std::string("no answer");
    MutexLock lock(mutex_);
    Line(err_, line);
}

void HumanOutput::Message(std::string_view text) {
    MutexLock lock(mutex_);
    if (verbosity_ != Verbosity::Quiet) {
        Line(err_, text);
    }
}

void HumanOutput::Version(std::string_view text, bool loader) {
    if (verbosity_ != Verbosity::Verbose) {
        return;
    }
    MutexLock lock(mutex_);
    Line(err_, std::string(loader ? "loader version: " : "module version: ") +
                   (text.empty() ? std::string("(no text in its answer)") : std::string(text)));
}

// The tool's own words go to standard error, so that neither a redirected log nor a pipe
// that ends early hides them.
void HumanOutput::Note(std::string_view text) {
    MutexLock lock(mutex_);
    if (verbosity_ == Verbosity::Quiet) {
        lastNote_ = text;
        return;
    }
    Line(err_, text);
}

void HumanOutput::Resized() {
    MutexLock lock(mutex_);
    bar_.Resized();
}

void HumanOutput::Finish(const RunResult& /*result*/) {
    MutexLock lock(mutex_);
    if (finished_) {
        return;
    }
    // A second call returns above, so the kept lines of a quiet run are written once.
    finished_ = true;
    bar_.Show(false);
    if (verbosity_ == Verbosity::Quiet && !lastLine_.empty()) {
        out_ << lastLine_ + '\n' << std::flush;
    }
    if (verbosity_ == Verbosity::Quiet && !lastNote_.empty()) {
        out_.flush();
        err_ << lastNote_ + '\n' << std::flush;
    }
}

}  // namespace verdanthos::cli
