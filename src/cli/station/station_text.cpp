#include "cli/station/station_text.h"

#include <algorithm>
#include <cstdio>

#include "cli/exit_codes.h"
#include "update/log_text.h"

namespace verdanthos::cli {
namespace {

std::string Seconds(double seconds) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// The module waits in its loader after the run: it was interrupted or failed there.
bool InLoader(const ModuleRunResult& result) {
    if (result.exitCode == kExitOk) {
        return false;
    }
    if (result.exitCode == kExitInterrupted) {
        return result.leftIn.find("loader") != std::string::npos;
    }
    return result.loaderVersion.has_value() || result.records > 0;
}

std::string EndText(const ModuleRunResult& result) {
    const std::string serial = result.serial.empty() ? "no serial" : EscapeControls(result.serial);
    if (result.exitCode == kExitOk) {
        std::string text = "updated (" + serial;
        if (result.version) {
            text += ", was " + EscapeControls(*result.version);
        }
        return text + ", " + Seconds(result.duration.count()) + ")";
    }
    const std::string words = ReasonWords(result.reason);
    if (InLoader(result)) {
        return "left in its loader (" + words + ")";
    }
    return "failed (" + words + ")";
}

}  // namespace

std::string ReasonWords(const std::string& reason) {
    std::string words = reason;
    std::replace(words.begin(), words.end(), '_', ' ');
    return words;
}

StationText::StationText(std::ostream& out, bool redraw, std::size_t columns)
    : out_(out), redraw_(redraw), columns_(columns) {}

StationText::Port& StationText::PortFor(const std::string& identity) {
    for (Port& port : ports_) {
        if (port.identity == identity) {
            return port;
        }
    }
    ports_.push_back({identity, {}, "waiting", -1, false});
    return ports_.back();
}

std::string StationText::Fit(std::string line) const {
    // A line wider than the terminal wraps, and the board would no longer be redrawn over
    // itself.
    if (columns_ > 1 && line.size() >= columns_) {
        line.resize(columns_ - 1);
    }
    return line;
}

std::string StationText::Header() const {
    std::size_t running = 0;
    for (const Port& port : ports_) {
        running += port.running ? 1 : 0;
    }
    return "station " + file_ + " " + hash_ + ": " + std::to_string(updated_) + " updated, " +
           std::to_string(failed_) + " failed, " + std::to_string(running) + " in progress";
}

void StationText::Redraw() {
    std::string text;
    if (drawn_ > 0) {
        text += "\x1b[" + std::to_string(drawn_) + "A";
    }
    text += "\r\x1b[2K" + Fit(Header()) + "\n";
    for (const Port& port : ports_) {
        text += "\r\x1b[2K" + Fit(EscapeControls(port.identity) + "  " + port.text) + "\n";
    }
    out_ << text << std::flush;
    drawn_ = ports_.size() + 1;
}

void StationText::Changed(const Port& port) {
    if (redraw_) {
        Redraw();
    } else {
        out_ << "[" + EscapeControls(port.identity) + "] " + port.text + "\n" << std::flush;
    }
}

void StationText::Note(const std::string& text) {
    if (!redraw_) {
        out_ << text + "\n" << std::flush;
        return;
    }
    // Written where the board began; the board follows it, one line lower.
    std::string line;
    if (drawn_ > 0) {
        line += "\x1b[" + std::to_string(drawn_) + "A";
    }
    out_ << line + "\r\x1b[2K" + text + "\n" << std::flush;
    drawn_ = 0;
    Redraw();
}

void StationText::Checked(const std::string& fileName, const std::string& sha256) {
    MutexLock lock(mutex_);
    file_ = EscapeControls(fileName);
    hash_ = sha256.substr(0, 12);
    Note("station: " + file_ + " sha256 " + sha256 +
         "; every module plugged in is updated (Ctrl-C: stop)");
}

void StationText::RunStarted(const ModuleRunRequest& request) {
    MutexLock lock(mutex_);
    Port& port = PortFor(request.identity);
    port.serial = request.serial.empty() ? "no serial" : EscapeControls(request.serial);
    port.percent = 0;
    port.running = true;
    port.text = "updating 0 % (" + port.serial + ")";
    if (redraw_) {
        Redraw();
    } else {
        out_ << "[" + EscapeControls(port.identity) + "] updating (" + port.serial + ", " +
                    EscapeControls(request.node) + ")\n"
             << std::flush;
    }
}

void StationText::Progress(const std::string& identity, int percent) {
    MutexLock lock(mutex_);
    Port& port = PortFor(identity);
    if (!port.running || percent == port.percent) {
        return;
    }
    port.percent = percent;
    port.text = "updating " + std::to_string(percent) + " % (" + port.serial + ")";
    // Without a terminal a line per percent is noise: the run's start and end say it.
    if (redraw_) {
        Redraw();
    }
}

void StationText::RunEnded(const ModuleRunResult& result) {
    MutexLock lock(mutex_);
    // A changed file was said once, when it was found; each refusal only names it.
    const std::string detail = result.reason == kReasonFileChanged ? std::string() : result.detail;
    Port& port = PortFor(result.identity);
    port.running = false;
    port.text = EndText(result);
    if (result.exitCode == kExitOk) {
        ++updated_;
    } else {
        ++failed_;
    }
    if (redraw_) {
        // What went wrong and what to do (or what an interrupt left the module in) stays on
        // the screen above the board.
        if (detail.empty()) {
            Redraw();
        } else {
            Note("[" + EscapeControls(result.identity) + "] " + EscapeControls(detail));
        }
        return;
    }
    std::string line = "[" + EscapeControls(result.identity) + "] " + port.text;
    if (!detail.empty()) {
        line += ": " + EscapeControls(detail);
    }
    out_ << line + "\n" << std::flush;
}

void StationText::Left(const std::string& identity) {
    MutexLock lock(mutex_);
    Port& port = PortFor(identity);
    port.text = "waiting";
    Changed(port);
}

void StationText::Skipped(const std::string& identity, const std::string& serial) {
    MutexLock lock(mutex_);
    Port& port = PortFor(identity);
    port.text = "skipped (" + EscapeControls(serial) + " was updated already)";
    Changed(port);
}

void StationText::FileChanged(const std::string& fileName) {
    MutexLock lock(mutex_);
    Note("the update file " + EscapeControls(fileName) +
         " changed since the station started: no module is updated from it; start a new "
         "station for a new file");
}

void StationText::ReportFailed(const std::string& reportPath, const std::string& why) {
    MutexLock lock(mutex_);
    Note("the report " + EscapeControls(reportPath) + " cannot be written: " + EscapeControls(why) +
         "; the updates go on, unrecorded");
}

void StationText::Draining(std::size_t underWay) {
    MutexLock lock(mutex_);
    Note("stopping: no new updates; " + std::to_string(underWay) +
         " under way finish (Ctrl-C again interrupts them)");
}

void StationText::Interrupting(std::size_t underWay) {
    MutexLock lock(mutex_);
    Note("interrupting " + std::to_string(underWay) + " updates under way");
}

void StationText::Finished(const StationSummary& summary) {
    MutexLock lock(mutex_);
    if (redraw_) {
        Redraw();
    }
    const std::string text = "station: " + std::to_string(summary.runs) + " runs, " +
                             std::to_string(summary.updated) + " updated, " +
                             std::to_string(summary.runs - summary.updated) + " not updated; " +
                             summary.rule;
    out_ << text + "\n" << std::flush;
}

}  // namespace verdanthos::cli
