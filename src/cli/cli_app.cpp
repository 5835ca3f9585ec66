#include "cli/cli_app.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>

#include "cli/advice.h"
#include "cli/all_modules.h"
#include "cli/check_file.h"
#include "cli/cli_messages.h"
#include "cli/cli_options.h"
#include "cli/device_wait.h"
#include "cli/file_problem.h"
#include "cli/human_output.h"
#include "cli/json_output.h"
#include "cli/list_devices.h"
#include "cli/record_replay.h"
#include "cli/seconds.h"
#include "cli/shipped_sample.h"
#include "cli/station/station_mode.h"
#include "cli/stop_request.h"
#include "cli/update_run.h"
#include "cli/utf8_path.h"
#include "link/device_connection.h"
#include "platform/interrupts.h"
#include "platform/platform.h"
#include "platform/resize_watch.h"
#include "session/backend.h"
#include "sim/simulated_backend.h"
#include "update/log_format.h"
#include "update/log_text.h"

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

// What a second interrupt says as it ends the process: one line, the bar's row cleared
// first, so the line stands alone.
std::string LastWords(ProgressStyle style) {
    std::string words;
    if (style == ProgressStyle::Bar) {
        const int columns = platform::TerminalColumns(stderr);
        words =
            platform::TerminalClearsLines(stderr)
                ? "\r\x1b[2K"
                : "\r" +
                      std::string(static_cast<std::size_t>(columns > 1 ? columns - 1 : 79), ' ') +
                      "\r";
    }
    return words + msg::kInterruptedAgain + "\n";
}

std::string IdText(const CliOptions& options) {
    return FormatNumber(options.vid, 16) + ":" + FormatNumber(options.pid, 16);
}

// What JSON lines name the module by: the one chosen, else the identifiers.
std::string DeviceText(const CliOptions& options) {
    return options.device.empty() ? IdText(options) : options.device;
}

// The first node of a matching module, for advice that names it.
std::string NodeOf(link::HidBus& bus, const CliOptions& options) {
    for (const auto& info : bus.Enumerate()) {
        if (info.vendorId == options.vid && info.productId == options.pid &&
            (options.device.empty() || link::NamesInterface(options.device, info))) {
            return info.path;
        }
    }
    return {};
}

// After what the log said, what went wrong and what to do, on err.
int Advise(int code, const CliOptions& options, AdviceFacts facts, link::HidBus* bus,
           std::ostream& out, std::ostream& err) {
    if (code == kExitOk) {
        return code;
    }
    facts.id = IdText(options);
    facts.device = options.device;
    facts.restartSeconds = options.restartSeconds;
    if (code == kExitFileRefused && facts.fileProblem.empty()) {
        facts.fileProblem =
            DescribeFileProblem(options.checkFile ? *options.checkFile : options.file);
    }
    if (code == kExitCannotOpen && bus != nullptr && facts.node.empty()) {
        facts.node = NodeOf(*bus, options);
    }
    const std::string advice = Advice(code, facts);
    if (!advice.empty()) {
        out.flush();
        err << advice + "\n" << std::flush;
    }
    return code;
}

// Whether the arguments ask for JSON, read before (or without) a successful parse.
bool AsksForJson(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            return true;
        }
    }
    return false;
}

int RunArguments(int argc, char** argv, std::ostream& out, std::ostream& err,
                 const BusWrapper& wrapBus,
                 const platform::InterruptWatch::ThreadStart& startWatch);

}  // namespace

// The system's refusals end the run with a line of their own, never an uncaught exception:
// every thread starts before anything is sent, so a refused one leaves the module as it was.
int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err, const BusWrapper& wrapBus,
           const platform::InterruptWatch::ThreadStart& startWatch) {
    const auto say = [&](const std::string& line) {
        try {
            out.flush();
            err << line + "\n" << std::flush;
        } catch (...) {
            // Not even the line could be made: the exit code alone says it.
        }
    };
    int code = kExitNoResources;
    std::string refusal;  // the line said for a refusal of the system or a fault
    try {
        code = RunArguments(argc, argv, out, err, wrapBus, startWatch);
        if (code == kExitNoResources) {
            refusal = msg::kNoInterruptWatch;  // the one refusal the run itself says
        }
    } catch (const std::bad_alloc&) {
        refusal = msg::kOutOfMemory;
        say(refusal);
    } catch (const std::system_error& e) {
        const bool refused = e.code() == std::errc::resource_unavailable_try_again ||
                             e.code() == std::errc::not_enough_memory;
        refusal =
            refused ? std::string(msg::kNoThread) : msg::kUnexpectedFailure + std::string(e.what());
        code = refused ? kExitNoResources : kExitFailed;
        say(refusal);
    } catch (const std::exception& e) {
        refusal = msg::kUnexpectedFailure + std::string(e.what());
        code = kExitFailed;
        say(refusal);
    }
    if ((code == kExitUsage || !refusal.empty()) && AsksForJson(argc, argv)) {
        // A script reading JSON lines hears of a usage error or a refusal too, in one line
        // at the end.
        try {
            out << nlohmann::json{{"event", "result"},
                                  {"outcome", ExitName(code)},
                                  {"exit_code", code},
                                  {"reason", code == kExitUsage         ? "usage"
                                             : code == kExitNoResources ? "no_resources"
                                                                        : "failed"},
                                  {"detail", code == kExitUsage ? Advice(code, {}) : refusal}}
                       .dump()
                << "\n"
                << std::flush;
        } catch (...) {
            // No memory even for the line: the exit code alone says it.
        }
    }
    return code;
}

namespace {

int RunArguments(int argc, char** argv, std::ostream& out, std::ostream& err,
                 const BusWrapper& wrapBus,
                 const platform::InterruptWatch::ThreadStart& startWatch) {
    const ParsedOptions parsed = ParseOptions(argc, argv, out, err);
    if (!parsed.options) {
        return parsed.exitCode;
    }
    const CliOptions& options = *parsed.options;
    const auto advise = [&](int code, link::HidBus* bus = nullptr, AdviceFacts facts = {}) {
        return Advise(code, options, std::move(facts), bus, out, err);
    };
    if (options.checkFile) {
        return advise(CheckUpdateFile(*options.checkFile, options.json, out));
    }
    if (!options.list && options.file.empty()) {
        // The simulated module is how a new user tries the tool: name the file to try it with.
        const std::string sample = options.simulate ? ShippedSample() : std::string();
        err << "an update file is needed"
            << (sample.empty() ? std::string()
                               : "; to try the sample that comes with the program: "
                                 "verdanthos-update-cli --simulate " +
                                     ShellWord(sample))
            << "\n";
        return advise(kExitUsage);
    }

    // From here on an interrupt ends the run in order, not the process: a large trace
    // loading is part of the run too.
    StopRequest stop;
    // A station hears a second interrupt too: the first lets the updates under way finish,
    // the second interrupts them.
    StopRequest stopNow;
    const platform::InterruptWatch watch(
        [&stop, &stopNow] { (stop.Raised() ? stopNow : stop).Raise(); }, kExitInterrupted,
        LastWords(StyleFor(options.json)), startWatch, options.station ? 2 : 1);
    if (!watch.Active()) {
        // A signal would end the process half-way through a record: no run without it.
        out.flush();
        err << msg::kNoInterruptWatch << "\n" << std::flush;
        return kExitNoResources;
    }

    // The bus: the built-in simulated module or the real hardware.
    session::BackendError backendError;
    auto backend = session::MakeBackend({options.simulate, options.scenarioPaths, options.modules,
                                         options.vid, options.pid, options.replayPath},
                                        backendError);
    if (!backend) {
        err << EscapeControls(backendError.text) << "\n";  // may quote a file's bytes
        return advise(backendError.badArguments ? kExitUsage : kExitNoDevice);
    }
    const std::unique_ptr<link::HidBus> wrapped = wrapBus ? wrapBus(*backend->bus) : nullptr;
    link::HidBus* busPointer = wrapped ? wrapped.get() : backend->bus.get();
    std::unique_ptr<link::TracingBus> recorder;
    std::vector<std::string> inputs = options.scenarioPaths;
    inputs.push_back(options.file);
    inputs.push_back(options.replayPath);
    // A file that does not decode is no update: it may be the record's name given the
    // other way round, and the record would overwrite the firmware it names.
    std::string recordPath = options.recordPath;
    if (!recordPath.empty() && !options.list && !UpdateFileDecodes(options.file)) {
        err << "the record " << EscapeControls(recordPath)
            << " is not written: " << EscapeControls(options.file) << " is no update file\n";
        recordPath.clear();
    }
    if (!StartRecording(recordPath, options.recordOverwrite, inputs, busPointer, recorder, err)) {
        return kExitUsage;
    }
    link::HidBus& bus = *busPointer;
    // The run's last word on its code: a replay that left its recording fails.
    const auto settle = [&](int code) {
        return FinishRecordReplay(*backend, recorder.get(), options.recordPath, code, err);
    };
    if (stop.Raised()) {
        err << msg::kInterruptedBeforeDownload << "\n";
        return settle(kExitInterrupted);
    }

    if (options.waitSeconds > 0) {
        // Said once, before the wait, so a silent terminal is never a riddle.
        if (NodeOf(bus, options).empty()) {
            std::ostringstream what;
            what << "waiting up to " << options.waitSeconds << " s for "
                 << (options.device.empty() ? "a module " + IdText(options)
                                            : "module " + EscapeControls(options.device))
                 << " to appear; plug it in, or press Ctrl-C to stop\n";
            out.flush();
            err << what.str() << std::flush;
        }
        // On a terminal the seconds left count down in place.
        const bool countDown = StyleFor(options.json) == ProgressStyle::Bar;
        std::size_t drawn = 0;
        const auto tick = [&](std::chrono::milliseconds left) {
            const std::string line = CountdownText(left);
            err << "\r" + line + std::string(drawn > line.size() ? drawn - line.size() : 0, ' ')
                << std::flush;
            drawn = line.size();
        };
        const WaitResult waited = WaitForDevice(
            bus, options.vid, options.pid, options.device, ToMilliseconds(options.waitSeconds),
            stop, countDown ? std::function<void(std::chrono::milliseconds)>(tick) : nullptr);
        if (drawn > 0) {
            err << "\r" + std::string(drawn + 1, ' ') + "\r" << std::flush;
        }
        if (waited == WaitResult::Stopped) {
            err << msg::kInterruptedWaiting << "\n";
            return settle(kExitInterrupted);
        }
        if (waited == WaitResult::TimedOut && !options.list) {
            AdviceFacts timedOut;
            timedOut.waitedSeconds = options.waitSeconds;
            return advise(settle(kExitNoDevice), &bus, timedOut);
        }
    }
    if (options.list) {
        // The listing says itself when it found no module; the advice would say it again
        // (for one named by --device, it tells how to find the names).
        const int listed = settle(
            ListDevices(bus, {options.vid, options.pid, options.device, options.json}, out, err));
        return listed == kExitNoDevice && options.device.empty() ? listed : advise(listed, &bus);
    }
    if (options.all) {
        AllModulesRequest request{options.vid,
                                  options.pid,
                                  Utf8Of(std::filesystem::absolute(PathOf(options.file))),
                                  Utf8Of(PathOf(options.file).filename()),
                                  ToMilliseconds(options.restartSeconds),
                                  options.json,
                                  {},
                                  IdText(options),
                                  options.file};
        if (options.simulate && options.replayPath.empty()) {
            for (std::size_t i = 0; i < options.modules; ++i) {
                request.ports.push_back(sim::SimulatedPort(i));
            }
        }
        // Each module's advice is its own line already; a replay's last word still counts.
        return settle(UpdateAllModules(bus, request, out, err, stop));
    }

    if (options.station) {
        return settle(RunStationMode(options, bus, inputs, out, err, stop, stopNow));
    }

    HumanOutput human(options.json ? err : out, err, StyleFor(options.json), options.verbosity);
    // A bar left as wide as the terminal was would wrap, and stay behind, on a narrower one.
    std::optional<platform::ResizeWatch> resize;
    if (StyleFor(options.json) == ProgressStyle::Bar) {
        resize.emplace([&human] { human.Resized(); });
    }
    AdviceFacts facts;
    int code = kExitOk;
    if (!options.json) {
        code = RunUpdate(bus, options, human, stop, settle, &facts);
    } else {
        JsonOutput json(out, human, DeviceText(options), options.verbosity == Verbosity::Verbose);
        code = RunUpdate(bus, options, json, stop, settle, &facts);
    }
    return advise(code, &bus, facts);
}

}  // namespace
}  // namespace verdanthos::cli
