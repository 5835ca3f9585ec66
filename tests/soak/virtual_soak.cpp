/*
 * Runs one whole update of a plan against a simulated module, in one thread, on a clock that jumps
 * instead of waiting. One link object serves the procedure as port, writer and device control, and
 * its scan calls back into the procedure after a restart. The outcome arrives only through the
 * observer's end event.
 */
#include "soak/virtual_soak.h"

#include <filesystem>

#include "soak/virtual_link.h"
#include "support/recording_views.h"
#include "support/regular_files.h"

namespace verdanthos::test {

SoakResult RunOnVirtualTime(const SoakPlan& soak, const std::string& updateFilePath) {
    sim::SimulatedModule module(soak.plan);
    RecordingLog log;
    RecordingProgress progress;
    VirtualLink link(module, log, soak.frameLatency);
    UpdateChoice choice{updateFilePath, std::filesystem::path(updateFilePath).filename().string()};
    RegularFiles files;
    UpdateProcedure procedure(choice, files, link, link, link, log, progress);
    std::optional<UpdateOutcome> last;
    struct LastOutcome : UpdateObserver {
        std::optional<UpdateOutcome>& last;
        explicit LastOutcome(std::optional<UpdateOutcome>& into) : last(into) {}
        void OnEvent(const UpdateEvent& event) override {
            if (const auto* end = std::get_if<UpdateEnd>(&event)) {
                last = end->outcome;
            }
        }
    } heard(last);
    procedure.observer = &heard;
    // A stop frame of 0 never stops; with 3, the answer turns true once the module has counted
    // three data frames.
    procedure.stopRequested = [&] {
        return soak.stopAtDataFrame != 0 && module.DataFramesReceived() >= soak.stopAtDataFrame;
    };
    link.runUpdate = [&] { procedure.OnUpdate(); };

    // Until a scan has connected the link, it refuses writes.
    link.ScanForDevice();  // the start-up scan
    procedure.OnUpdate();
    // A restart into the loader: the module comes back and the scan resumes the update.
    for (int restarts = 0; last == UpdateOutcome::AwaitingRestart && restarts < 3; ++restarts) {
        // Cleared first, because FinishRestart runs the resumed update inside its scan, and an old
        // AwaitingRestart would pass for that run's end.
        last.reset();
        if (!link.FinishRestart()) {
            break;
        }
    }
    return {last, module.Flash() == soak.image, module.mode() == sim::SimulatedModule::Mode::Loader,
            module.DataFramesReceived(), log.Messages()};
}

}  // namespace verdanthos::test
