#include "cli/cli_app.h"

#include "cli/check_file.h"
#include "cli/cli_options.h"
#include "cli/device_wait.h"
#include "cli/human_output.h"
#include "cli/list_devices.h"
#include "cli/seconds.h"
#include "cli/update_run.h"
#include "platform/platform.h"
#include "session/backend.h"
#include "update/log_format.h"

namespace verdanthos::cli {

int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err, const BusWrapper& wrapBus) {
    const ParsedOptions parsed = ParseOptions(argc, argv, out, err);
    if (!parsed.options) {
        return parsed.exitCode;
    }
    const CliOptions& options = *parsed.options;
    if (options.checkFile) {
        return CheckUpdateFile(*options.checkFile, out);
    }

    // The bus: the built-in simulated module or the real hardware.
    session::BackendError backendError;
    auto backend = session::MakeBackend(
        {options.simulate, options.scenarioPath, options.vid, options.pid}, backendError);
    if (!backend) {
        err << backendError.text << "\n";
        return backendError.badArguments ? kExitUsage : kExitNoDevice;
    }
    const std::unique_ptr<link::HidBus> wrapped = wrapBus ? wrapBus(*backend->bus) : nullptr;
    link::HidBus& bus = wrapped ? *wrapped : *backend->bus;

    if (options.list) {
        return ListDevices(bus, options.vid, options.pid, out, err);
    }
    if (options.file.empty()) {
        err << "an update file is needed (see --help)\n";
        return kExitUsage;
    }
    if (options.waitSeconds > 0 &&
        !WaitForDevice(bus, options.vid, options.pid, ToMilliseconds(options.waitSeconds))) {
        err << "no device " << FormatNumber(options.vid, 16) << ":" << FormatNumber(options.pid, 16)
            << " appeared within " << options.waitSeconds << " s\n";
        return kExitNoDevice;
    }

    HumanOutput output(out, err, platform::IsTerminal(stderr));
    return RunUpdate(bus, options, output);
}

}  // namespace verdanthos::cli
