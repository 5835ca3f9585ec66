#include "cli/station/station_app.h"

#include <memory>
#include <optional>

#include "cli/check_file.h"
#include "cli/exit_codes.h"
#include "cli/file_problem.h"
#include "cli/station/station.h"
#include "cli/station/station_json.h"
#include "cli/station/station_report.h"
#include "cli/station/station_text.h"
#include "platform/host_name.h"
#include "platform/sha256.h"
#include "update/log_text.h"

namespace verdanthos::cli {

int RunStation(ModuleRunner& runner, link::HidBus& bus, const StationAppRequest& request,
               std::ostream& out, std::ostream& err, StopRequest& drain, StopRequest& now) {
    // A bad file starts nothing: a station that refused every module would look busy.
    const std::optional<std::string> bytes = ReadStationFile(request.path);
    if (!bytes || !UpdateFileDecodes(request.path)) {
        const std::string problem = DescribeFileProblem(request.path);
        err << "the station does not start: "
            << (problem.empty() ? "the update file " + request.fileName + " cannot be read"
                                : problem)
            << "\n";
        return kExitFileRefused;
    }
    const std::optional<platform::Sha256Digest> digest = platform::Sha256(*bytes);
    if (!digest) {
        err << "the system gives no SHA-256 of the update file; the station does not start\n";
        return kExitFileRefused;
    }
    StationFacts facts{request.fileName, platform::Sha256Hex(*digest), VERDANTHOS_VERSION,
                       platform::HostName()};
    std::unique_ptr<StationReport> report;
    if (!request.reportPath.empty()) {
        std::string why;
        report = StationReport::Open(request.reportPath, request.inputs, facts, why);
        if (!report) {
            err << EscapeControls(why) << "; the station does not start\n";
            return kExitUsage;
        }
    }
    StationText text(err, request.redraw, request.columns);
    StationJson json(out, facts);
    std::vector<StationView*> views{&text};
    if (request.json) {
        views.push_back(&json);
    }
    StationViews all(views);
    StationRequest station{
        request.vendorId,       request.productId,     request.path, request.fileName,
        request.restartTimeout, request.oncePerSerial, *digest,      {}};
    if (report && request.oncePerSerial) {
        // A station started again on the same record goes on where the last one stopped.
        station.updatedSerials = UpdatedSerialsIn(request.reportPath, facts.sha256);
    }
    return Station(bus, runner, station, all, report.get()).Run(drain, now);
}

}  // namespace verdanthos::cli
