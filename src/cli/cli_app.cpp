#include "cli/cli_app.h"

#include <CLI/CLI.hpp>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "cli/record_replay.h"
#include "cli/seconds.h"
#include "cli/terminal_progress.h"
#include "platform/platform.h"
#include "session/backend.h"
#include "session/session.h"
#include "update/log_format.h"
#include "update/update_file.h"

namespace verdanthos::cli {
namespace {

using namespace std::chrono_literals;

// 1 to 4 hex digits, as the identifier fields take them.
std::optional<std::uint16_t> ParseId(const std::string& text) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
}

// Seconds for --wait and --restart-timeout: finite and at most a day, so that the wait
// in milliseconds can neither overflow nor turn into "no wait at all".
CLI::Validator Seconds(bool zeroAllowed) {
    const std::string range = zeroAllowed ? "in [0 - 86400]" : "in (0 - 86400]";
    return CLI::Validator(
        [zeroAllowed, range](std::string& text) -> std::string {
            const auto seconds = ParseSeconds(text);
            if (!seconds || (!zeroAllowed && *seconds == 0)) {
                return "takes a number of seconds " + range + ", not \"" + text + "\"";
            }
            return {};
        },
        range);
}

int ExitFor(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::Completed:
        case UpdateOutcome::DeviceCompleted:
            return kExitOk;
        case UpdateOutcome::NoFileChosen:
        case UpdateOutcome::FileRefused:
            return kExitFileRefused;
        case UpdateOutcome::NoDevice:
            return kExitNoDevice;
        case UpdateOutcome::NoResponse:
        case UpdateOutcome::NotResponding:
            return kExitNoResponse;
        case UpdateOutcome::OpenRefused:
        case UpdateOutcome::Rejected:
            return kExitRefused;
        case UpdateOutcome::AwaitingRestart:
            return kExitNoRestart;
    }
    return kExitNoResponse;
}

// Waits, bounded, for a device with the identifiers to be on the bus.
bool WaitForDevice(link::HidBus& bus, std::uint16_t vid, std::uint16_t pid,
                   std::chrono::milliseconds timeout) {
    std::mutex mutex;
    std::condition_variable arrived;
    auto present = [&] {
        for (const auto& info : bus.Enumerate()) {
            if (info.vendorId == vid && info.productId == pid) {
                return true;
            }
        }
        return false;
    };
    bool any = false;
    const link::Subscription subscription = bus.Subscribe([&](const link::DeviceEvent& event) {
        if (event.kind == link::DeviceEvent::Kind::Arrival) {
            std::lock_guard lock(mutex);
            any = true;
            arrived.notify_all();
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool found = present();
    std::unique_lock lock(mutex);
    while (!found && std::chrono::steady_clock::now() < deadline) {
        // A periodic look as well, for buses that miss an event.
        arrived.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + 500ms),
                           [&] { return any; });
        any = false;
        lock.unlock();
        found = present();
        lock.lock();
    }
    return found;
}

}  // namespace

int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err, const BusWrapper& wrapBus) {
    CLI::App app{"Writes new firmware into the Verdanthos USB MIDI sound module.",
                 "verdanthos-update-cli"};
    std::string file;
    std::string checkFile;
    std::string scenarioPath;
    std::string vidText = session::DefaultVidText();
    std::string pidText = session::DefaultPidText();
    bool simulate = false;
    bool list = false;
    double waitSeconds = 0;
    double restartSeconds = 30;
    app.add_option("file", file, "the update file (.led)");
    app.add_flag("--simulate", simulate, "use the built-in simulated module instead of hardware");
    app.add_option("--scenario", scenarioPath, "JSON file of faults and timing for --simulate")
        ->check(CLI::ExistingFile);
    app.add_option("--vid", vidText, "vendor ID, 1 to 4 hex digits")->capture_default_str();
    app.add_option("--pid", pidText, "product ID, 1 to 4 hex digits")->capture_default_str();
    app.add_option("--wait", waitSeconds, "wait up to this many seconds for the device to appear")
        ->check(Seconds(true));
    app.add_option("--restart-timeout", restartSeconds,
                   "seconds to wait for the module to come back in its loader")
        ->check(Seconds(false))
        ->capture_default_str();
    app.add_flag("--list", list, "list the matching devices and exit");
    const CLI::Option* const check =
        app.add_option("--check", checkFile, "check an update file without a device and exit");
    RecordReplayOptions recordReplay;
    AddRecordReplayOptions(app, recordReplay);
    app.set_version_flag("--version", std::string("verdanthos-update ") + VERDANTHOS_VERSION);
    app.footer(
        "Exit codes: 0 updated, 2 usage, 3 update file refused, 4 no device, 5 device not "
        "responding, 6 device refused the update, 7 device did not come back after restarting, "
        "8 device found but cannot be opened, 9 a replay left its recording.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        app.exit(e, out, err);
        return kExitUsage;
    }

    const auto vid = ParseId(vidText);
    const auto pid = ParseId(pidText);
    if (!vid || !pid) {
        err << "--vid and --pid take 1 to 4 hexadecimal digits\n";
        return kExitUsage;
    }

    // Given but empty is a mistake, not a request for an update.
    if (check->count() > 0 && checkFile.empty()) {
        err << "--check needs the name of an update file\n";
        return kExitUsage;
    }
    if (check->count() > 0) {
        const auto name = std::filesystem::path(checkFile).filename().string();
        const platform::RegularFile opened = platform::OpenRegularFile(checkFile);
        const LoadResult loaded = LoadUpdateFile(opened.file.get(), name);
        if (loaded.outcome != LoadOutcome::Ok) {
            out << LoadOutcomeMessage(loaded.outcome) << "\n";
            return kExitFileRefused;
        }
        std::uint32_t records = 0;
        for (std::uint32_t offset = 0; offset < loaded.image.n();
             offset += RecordLength(loaded.image, offset)) {
            ++records;
        }
        out << checkFile << ": " << loaded.image.n() << " bytes in " << records
            << " records, every checksum holds\n";
        return kExitOk;
    }

    // The bus: the built-in simulated module or the real hardware.
    session::BackendError backendError;
    auto backend = session::MakeBackend(
        {simulate, scenarioPath, *vid, *pid, recordReplay.replayPath}, backendError);
    if (!backend) {
        err << backendError.text << "\n";
        return backendError.badArguments ? kExitUsage : kExitNoDevice;
    }
    const std::unique_ptr<link::HidBus> wrapped = wrapBus ? wrapBus(*backend->bus) : nullptr;
    link::HidBus* bus = wrapped ? wrapped.get() : backend->bus.get();
    std::unique_ptr<link::TracingBus> recorder;
    if (!StartRecording(recordReplay, bus, recorder, err)) {
        return kExitUsage;
    }

    if (list) {
        int found = 0;
        for (const auto& info : bus->Enumerate()) {
            if (info.vendorId == *vid && info.productId == *pid) {
                out << info.path << "  " << FormatNumber(info.vendorId, 16) << ":"
                    << FormatNumber(info.productId, 16) << "  " << info.identity << "\n";
                ++found;
            }
        }
        return found > 0 ? kExitOk : kExitNoDevice;
    }
    if (file.empty()) {
        err << "an update file is needed (see --help)\n";
        return kExitUsage;
    }
    if (waitSeconds > 0 && !WaitForDevice(*bus, *vid, *pid, ToMilliseconds(waitSeconds))) {
        err << "no device " << FormatNumber(*vid, 16) << ":" << FormatNumber(*pid, 16)
            << " appeared within " << waitSeconds << " s\n";
        return kExitNoDevice;
    }

    std::mutex mutex;
    std::condition_variable finished;
    std::optional<UpdateOutcome> outcome;
    const bool stderrIsTerminal = platform::IsTerminal(stderr);
    TerminalProgress progress(err, stderrIsTerminal);
    session::SessionEvents events;
    events.log = [&](const session::LogEvent& event) {
        const std::string line =
            FormatLogLine(event.text, event.timeFlag, event.lineBreakFlag,
                          event.timeFlag == 1 ? TimeText(event.localTime) : std::string(), "\n");
        std::lock_guard lock(mutex);
        progress.Around([&] { out << line << std::flush; });
    };
    events.progress = [&](const session::ProgressEvent& event) {
        std::lock_guard lock(mutex);
        switch (event.kind) {
            case session::ProgressEvent::Kind::Pos:
                progress.SetPos(event.pos);
                break;
            case session::ProgressEvent::Kind::Label:
                progress.SetLabel(event.label);
                break;
            case session::ProgressEvent::Kind::Show:
                progress.Show(event.visible);
                break;
        }
    };
    events.message = [&](const session::MessageEvent& event) {
        std::lock_guard lock(mutex);
        progress.Around([&] { err << event.text << "\n" << std::flush; });
    };
    events.finished = [&](UpdateOutcome result) {
        std::lock_guard lock(mutex);
        outcome = result;
        finished.notify_all();
    };

    link::FixedIdentifiers ids({*vid, *pid, 0x100});
    int code = kExitNoResponse;
    {
        session::Session session(*bus, ids, events);
        session.Start();
        const auto path = std::filesystem::absolute(file).string();
        session.ChooseFile(path, std::filesystem::path(file).filename().string());
        session.Update();

        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return outcome.has_value(); });
        if (*outcome == UpdateOutcome::AwaitingRestart) {
            // The module restarts into its loader; the session resumes by itself.
            outcome.reset();
            finished.wait_for(lock, ToMilliseconds(restartSeconds),
                              [&] { return outcome.has_value(); });
            if (!outcome) {
                outcome = UpdateOutcome::AwaitingRestart;
                lock.unlock();
                out << "Error: the device did not come back within " << restartSeconds
                    << " s after restarting\n";
                lock.lock();
            }
        }
        code = ExitFor(*outcome);
        if (code == kExitNoResponse && session.LastOpenError() != 0) {
            code = kExitCannotOpen;  // it never answered because it could not be opened
        }
        lock.unlock();
        session.WaitIdle(5s);
    }
    progress.Around([] {});
    if (stderrIsTerminal) {
        err << "\n";
    }
    return FinishRecordReplay(*backend, recorder.get(), recordReplay, code, err);
}

}  // namespace verdanthos::cli
