#include "cli/cli_app.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/all_modules.h"
#include "cli/check_file.h"
#include "cli/cli_messages.h"
#include "cli/cli_options.h"
#include "cli/device_wait.h"
#include "cli/human_output.h"
#include "cli/json_output.h"
#include "cli/list_devices.h"
#include "cli/record_replay.h"
#include "cli/seconds.h"
#include "cli/stop_request.h"
#include "cli/update_run.h"
#include "cli/utf8_path.h"
#include "platform/interrupts.h"
#include "platform/platform.h"
#include "session/backend.h"
#include "update/log_format.h"

namespace verdanthos::cli {
namespace {

// The bar redraws in place only on a terminal that can, and only when the lines it gets
// out of the way of share its screen: a log piped through tee would land inside it.
ProgressStyle StyleFor(bool logOnStderr) {
    const char* const term = std::getenv("TERM");
    const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
    const bool barScreen = platform::IsTerminal(stderr) && !dumb;
    return barScreen && (logOnStderr || platform::IsTerminal(stdout)) ? ProgressStyle::Bar
                                                                      : ProgressStyle::Lines;
}

std::string IdText(const CliOptions& options) {
    return FormatNumber(options.vid, 16) + ":" + FormatNumber(options.pid, 16);
}

// What JSON lines name the module by: the one chosen, else the identifiers.
std::string DeviceText(const CliOptions& options) {
    return options.device.empty() ? IdText(options) : options.device;
}

}  // namespace

int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err, const BusWrapper& wrapBus) {
    const ParsedOptions parsed = ParseOptions(argc, argv, out, err);
    if (!parsed.options) {
        return parsed.exitCode;
    }
    const CliOptions& options = *parsed.options;
    if (options.checkFile) {
        return CheckUpdateFile(*options.checkFile, out);
    }
    if (!options.list && options.file.empty()) {
        err << "an update file is needed (see --help)\n";
        return kExitUsage;
    }

    // The bus: the built-in simulated module or the real hardware.
    session::BackendError backendError;
    auto backend = session::MakeBackend({options.simulate, options.scenarioPaths, options.modules,
                                         options.vid, options.pid, options.replayPath},
                                        backendError);
    if (!backend) {
        err << backendError.text << "\n";
        return backendError.badArguments ? kExitUsage : kExitNoDevice;
    }
    const std::unique_ptr<link::HidBus> wrapped = wrapBus ? wrapBus(*backend->bus) : nullptr;
    link::HidBus* busPointer = wrapped ? wrapped.get() : backend->bus.get();
    std::unique_ptr<link::TracingBus> recorder;
    if (!StartRecording(options.recordPath, busPointer, recorder, err)) {
        return kExitUsage;
    }
    link::HidBus& bus = *busPointer;
    // The run's last word on its code: a replay that left its recording fails.
    const auto settle = [&](int code) {
        return FinishRecordReplay(*backend, recorder.get(), options.recordPath, code, err);
    };

    // From here on an interrupt ends the run in order, not the process.
    StopRequest stop;
    const platform::InterruptWatch watch([&stop] { stop.Raise(); }, kExitInterrupted);

    if (options.waitSeconds > 0) {
        const WaitResult waited = WaitForDevice(bus, options.vid, options.pid, options.device,
                                                ToMilliseconds(options.waitSeconds), stop);
        if (waited == WaitResult::Stopped) {
            err << msg::kInterruptedWaiting << "\n";
            return settle(kExitInterrupted);
        }
        if (waited == WaitResult::TimedOut && !options.list) {
            err << "no device " << IdText(options) << " appeared within " << options.waitSeconds
                << " s\n";
            return settle(kExitNoDevice);
        }
    }
    if (options.list) {
        return settle(ListDevices(bus, options.vid, options.pid, options.device, out, err));
    }
    if (options.all) {
        return settle(UpdateAllModules(
            bus,
            {options.vid, options.pid, Utf8Of(std::filesystem::absolute(PathOf(options.file))),
             Utf8Of(PathOf(options.file).filename()), ToMilliseconds(options.restartSeconds),
             options.json},
            out, err, stop));
    }

    HumanOutput human(options.json ? err : out, err, StyleFor(options.json), options.verbosity);
    if (!options.json) {
        return RunUpdate(bus, options, human, stop, settle);
    }
    JsonOutput json(out, human, DeviceText(options), options.verbosity == Verbosity::Verbose);
    return RunUpdate(bus, options, json, stop, settle);
}

}  // namespace verdanthos::cli
