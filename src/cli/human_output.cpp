#include "cli/human_output.h"

#include "update/log_format.h"

namespace verdanthos::cli {

void HumanOutput::Log(const session::LogEvent& event) {
    const std::string line =
        FormatLogLine(event.text, event.timeFlag, event.lineBreakFlag,
                      event.timeFlag == 1 ? TimeText(event.localTime) : std::string(), "\n");
    std::lock_guard lock(mutex_);
    bar_.Around([&] { out_ << line << std::flush; });
}

void HumanOutput::Progress(const session::ProgressEvent& event) {
    std::lock_guard lock(mutex_);
    switch (event.kind) {
        case session::ProgressEvent::Kind::Pos:
            bar_.SetPos(event.pos);
            break;
        case session::ProgressEvent::Kind::Label:
            bar_.SetLabel(event.label);
            break;
        case session::ProgressEvent::Kind::Show:
            bar_.Show(event.visible);
            break;
    }
}

void HumanOutput::Message(std::string_view text) {
    std::lock_guard lock(mutex_);
    bar_.Around([&] { err_ << text << "\n" << std::flush; });
}

void HumanOutput::Note(std::string_view text) {
    std::lock_guard lock(mutex_);
    bar_.Around([&] { out_ << text << "\n" << std::flush; });
}

void HumanOutput::Finish() {
    std::lock_guard lock(mutex_);
    bar_.Around([] {});
    if (drawBar_) {
        err_ << "\n";
    }
}

}  // namespace verdanthos::cli
