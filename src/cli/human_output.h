// The run as text for people: log lines on one stream, the bar and boxes on the other.
#pragma once

#include <mutex>
#include <ostream>

#include "cli/run_output.h"
#include "cli/terminal_progress.h"

namespace verdanthos::cli {

class HumanOutput : public RunOutput {
public:
    // drawBar: err is a terminal that can redraw a line in place.
    HumanOutput(std::ostream& out, std::ostream& err, bool drawBar)
        : out_(out), err_(err), drawBar_(drawBar), bar_(err, drawBar) {}

    void Log(const session::LogEvent& event) override;
    void Progress(const session::ProgressEvent& event) override;
    void Message(std::string_view text) override;
    void Note(std::string_view text) override;
    void Finish() override;

private:
    std::mutex mutex_;
    std::ostream& out_;
    std::ostream& err_;
    const bool drawBar_;
    TerminalProgress bar_;
};

}  // namespace verdanthos::cli
