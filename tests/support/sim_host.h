// A synchronous host for the simulated module: it writes reports straight into the
// module and publishes the replies at once, so update transcripts are exact and free
// of timing. Replies the module delays past the reply deadline count as lost.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/simulated_module.h"
#include "update/link_state.h"
#include "update/ports.h"
#include "update/send_command.h"

namespace verdanthos::testing {

class SimHost : public ReportWriter, public DeviceControl {
public:
    SimHost(sim::SimulatedModule& module, LinkState& link, LogSink& log)
        : module_(module), link_(link), log_(log) {}

    std::function<void()> runUpdate;  // what a scan resumes while a restart is awaited
    bool present = true;              // the module is on the bus
    bool restarting = false;          // it left the bus to restart into its loader
    std::vector<Report> written;      // every report the module received

    bool WriteReport(const Report& report) override {
        if (!link_.g_bConnected) {
            log_.AppendLog("Device Disconnected.", 1, 1);
            return false;
        }
        const auto id = link_.BeginWrite();
        written.push_back(report);
        const auto response = module_.HandleOutputReport(report);
        link_.EndWrite(id);
        if (response.reply && response.delay < link_.replyDeadline) {
            link_.PublishReport(*response.reply, 65);
        }
        if (response.restart) {
            present = false;
            restarting = true;
        }
        return true;
    }

    void ScanForDevice() override {
        link_.g_bConnected = false;
        if (!present) {
            log_.AppendLog("Device Disconnected.", 1, 1);
            return;
        }
        link_.g_bConnected = true;
        if (!link_.g_bAwaitRestart) {
            log_.AppendLog("Device Connected.", 1, 1);
        }
        link_.ClearWriteBusy();
        if (link_.g_bAwaitRestart) {
            link_.g_bAwaitRestart = false;
            if (runUpdate) {
                runUpdate();
            }
            return;
        }
        if (!SendCommand(link_, *this, VersionQueryPayload(), false)) {
            log_.AppendLog("Error: The update device has no response!", 1, 1);
        } else if (link_.Received() > 1) {
            log_.AppendLog("Found the Verdanthos-USB Device.", 1, 1);
        }
    }

    void CloseDevice() override { link_.g_bConnected = false; }

    // The module comes back in its loader and announces itself.
    void FinishRestart() {
        module_.EnterLoader();
        restarting = false;
        present = true;
        ScanForDevice();
    }

private:
    sim::SimulatedModule& module_;
    LinkState& link_;
    LogSink& log_;
};

}  // namespace verdanthos::testing
