// --json for a station: one object per run start and one per run end on standard output.
#pragma once

#include <ostream>

#include "base/mutex.h"
#include "cli/station/station_report.h"
#include "cli/station/station_view.h"

namespace verdanthos::cli {

class StationJson : public StationView {
public:
    StationJson(std::ostream& out, StationFacts facts) : out_(out), facts_(std::move(facts)) {}

    void Checked(const std::string&, const std::string&) override {}
    void RunStarted(const ModuleRunRequest& request) override;
    void Progress(const std::string&, int) override {}
    void RunEnded(const ModuleRunResult& result) override;
    void Left(const std::string&) override {}
    void Skipped(const std::string&, const std::string&) override {}
    void FileChanged(const std::string&) override {}
    void ReportFailed(const std::string&, const std::string&) override {}
    void Draining(std::size_t) override {}
    void Interrupting(std::size_t) override {}
    void Finished(const StationSummary&) override {}

private:
    void Write(const nlohmann::json& line);

    std::ostream& out_;
    const StationFacts facts_;
    Mutex mutex_;
};

// Tells every view in turn.
class StationViews : public StationView {
public:
    explicit StationViews(std::vector<StationView*> views) : views_(std::move(views)) {}

    void Checked(const std::string& fileName, const std::string& sha256) override {
        Each([&](StationView& v) { v.Checked(fileName, sha256); });
    }
    void RunStarted(const ModuleRunRequest& request) override {
        Each([&](StationView& v) { v.RunStarted(request); });
    }
    void Progress(const std::string& identity, int percent) override {
        Each([&](StationView& v) { v.Progress(identity, percent); });
    }
    void RunEnded(const ModuleRunResult& result) override {
        Each([&](StationView& v) { v.RunEnded(result); });
    }
    void Left(const std::string& identity) override {
        Each([&](StationView& v) { v.Left(identity); });
    }
    void Skipped(const std::string& identity, const std::string& serial) override {
        Each([&](StationView& v) { v.Skipped(identity, serial); });
    }
    void FileChanged(const std::string& fileName) override {
        Each([&](StationView& v) { v.FileChanged(fileName); });
    }
    void ReportFailed(const std::string& reportPath, const std::string& why) override {
        Each([&](StationView& v) { v.ReportFailed(reportPath, why); });
    }
    void Draining(std::size_t underWay) override {
        Each([&](StationView& v) { v.Draining(underWay); });
    }
    void Interrupting(std::size_t underWay) override {
        Each([&](StationView& v) { v.Interrupting(underWay); });
    }
    void Finished(const StationSummary& summary) override {
        Each([&](StationView& v) { v.Finished(summary); });
    }

private:
    template <typename Call>
    void Each(Call call) {
        for (StationView* view : views_) {
            call(*view);
        }
    }
    const std::vector<StationView*> views_;
};

}  // namespace verdanthos::cli
