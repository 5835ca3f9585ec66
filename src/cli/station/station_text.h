// What a station says to people: on a terminal one line per port redrawn in place under a
// header with the counts and the file; elsewhere one plain line per event.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "cli/station/station_view.h"

namespace verdanthos::cli {

class StationText : public StationView {
public:
    // redraw: the board is redrawn in place (a terminal columns wide; 0: as wide as it takes).
    StationText(std::ostream& out, bool redraw, std::size_t columns);

    void Checked(const std::string& fileName, const std::string& sha256) override;
    void RunStarted(const ModuleRunRequest& request) override;
    void Progress(const std::string& identity, int percent) override;
    void RunEnded(const ModuleRunResult& result) override;
    void Left(const std::string& identity) override;
    void Skipped(const std::string& identity, const std::string& serial) override;
    void FileChanged(const std::string& fileName) override;
    void ReportFailed(const std::string& reportPath, const std::string& why) override;
    void Draining(std::size_t underWay) override;
    void Interrupting(std::size_t underWay) override;
    void Finished(const StationSummary& summary) override;

private:
    struct Port {
        std::string identity;
        std::string serial;
        std::string text;  // what its line says after the identity
        int percent = -1;
        bool running = false;
    };

    Port& PortFor(const std::string& identity) REQUIRES(mutex_);
    // The port's line has changed: a terminal redraws the board, else the line is said.
    void Changed(const Port& port) REQUIRES(mutex_);
    // A line of its own: above the board on a terminal.
    void Note(const std::string& text) REQUIRES(mutex_);
    void Redraw() REQUIRES(mutex_);
    std::string Header() const REQUIRES(mutex_);
    std::string Fit(std::string line) const;

    std::ostream& out_;
    const bool redraw_;
    const std::size_t columns_;
    Mutex mutex_;
    std::string file_ GUARDED_BY(mutex_);         // its name
    std::string hash_ GUARDED_BY(mutex_);         // short
    std::vector<Port> ports_ GUARDED_BY(mutex_);  // in the order they were first seen
    std::size_t updated_ GUARDED_BY(mutex_) = 0;
    std::size_t failed_ GUARDED_BY(mutex_) = 0;
    std::size_t drawn_ GUARDED_BY(mutex_) = 0;  // lines of the board now on the screen
};

// The few words of a reason: "record_refused" -> "record refused".
std::string ReasonWords(const std::string& reason);

}  // namespace verdanthos::cli
