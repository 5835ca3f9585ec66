// The sound module as a real kernel HID device, driven by the simulated module's state
// machine. Runs inside the test VM, where the kernel gives it a hidraw node that the tool
// finds, opens and talks to exactly as it would a USB module: through uhid, or as a USB
// gadget on dummy_hcd that the kernel's own USB stack enumerates.
//
// What a real module's USB side guarantees is checked here: every output report carries
// 64 data bytes, no more, no less; anything else is a framing error, logged and counted
// (the state file says how many, so a scenario can fail on it).

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "module_transport.h"
#include "report_descriptor.h"
#include "sim/scenario.h"
#include "sim/simulated_module.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using verdanthos::Report;
using verdanthos::sim::SimulatedModule;
using vmtest::kDataBytes;
using vmtest::ModuleTransport;

// Emulates one HID device, and on request a second unrelated one, from a single-threaded event
// loop until a signal ends the run. Command-line options and an optional scenario configure an
// Emulator, which owns the transports and the simulated module. Output reports come in through
// poll, are checked for framing and go to the module at once; its answers, restarts and replugs
// wait in a queue of timed actions that the same loop runs. Counters and timings gather along the
// way and are written out at the end, where they also help decide the exit status.
enum class Transport { Uhid, Usb };

struct Options {
    Transport transport = Transport::Uhid;
    std::uint16_t vid = 0xF0E1;
    std::uint16_t pid = 0x5A01;
    // The port the module hangs on; the tool follows the restart by it, so it must not
    // change. uhid: the HID_PHYS it claims; usb: the UDC it binds to. Empty: the default.
    std::string port;
    std::string serial = "VD000001";
    std::string scenarioPath;
    bool holdNode = false;
    bool echo = false;
    // Vendor and product ID of the unrelated device; while unset, no second device is made.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> other;
    std::string otherPort;
    std::uint32_t unplugAfterFrames = 0;  // 0: never
    // After that unplug, plugged back in this long later, still in its loader; 0: never.
    std::uint32_t replugAfterMs = 0;
    std::string flashOut;
    std::string readyFile;
    std::string stateFile;
};

// Takes the stream as a parameter because help that was asked for goes to standard output, while
// help after a bad command line goes to standard error.
void Usage(std::ostream& out) {
    out << "usage: vm_module [options]\n"
           "  --transport uhid|usb    a uhid device (default), or a USB gadget on dummy_hcd\n"
           "  --vid HEX --pid HEX     identifiers of the module (default F0E1:5A01)\n"
           "  --port TEXT             uhid: its HID_PHYS (default usb-0000:00:1d.0-1/input0);\n"
           "                          usb: the UDC it binds to (default dummy_udc.0)\n"
           "  --serial TEXT           its USB serial number string (default VD000001)\n"
           "  --scenario FILE         faults, the simulator's JSON scenario (its frame latency\n"
           "                          is not added: the kernel's transport is the link here)\n"
           "  --hold-node             keep the old hidraw node open across the restart, so the\n"
           "                          loader comes back under another hidraw number\n"
           "  --echo                  answer every output report with itself, nothing else\n"
           "                          (for measuring the bare round trip)\n"
           "  --other VID:PID         also make an unrelated HID device with these identifiers\n"
           "                          (made first, so it sorts before the module)\n"
           "  --other-port TEXT       its port (default: the next one)\n"
           "  --unplug-after-frames N remove the module for good when data frame N arrives\n"
           "  --replug-after-ms N     ... and plug it back in its loader N ms after that\n"
           "  --flash-out FILE        write the module's flash here on exit\n"
           "  --ready-file FILE       list the hidraw nodes made so far (\"module|other NODE\")\n"
           "  --state-file FILE       counters as key=value lines, written on exit\n"
           "Runs until SIGTERM or SIGINT. Exit status 1 if any output report was misframed.\n";
}

// Parses 1 to 4 bare hex digits, so "F0E1" gives 61665. A "0x" prefix, a sign, a space, an empty
// text or a fifth digit gives nullopt.
std::optional<std::uint16_t> ParseHex16(const std::string& text) {
    // These checks also protect the conversion below: std::stoul throws on text without digits,
    // and four hex digits are the most that fit in 16 bits without being cut by the cast.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
}

// Fills the options from left to right, so a repeated option keeps its last value. Returns false
// after printing the reason; the caller adds the usage text. A help request ends the process from
// in here with status 0.
bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hold-node" || arg == "--echo") {
            (arg == "--echo" ? o.echo : o.holdNode) = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            Usage(std::cout);
            std::exit(0);
        }
        // Options that consume the next argument. A name listed here needs its own branch below:
        // the final else takes whatever is left over as --state-file.
        static const std::string kValued[] = {"--transport",
                                              "--vid",
                                              "--pid",
                                              "--port",
                                              "--serial",
                                              "--scenario",
                                              "--other",
                                              "--other-port",
                                              "--unplug-after-frames",
                                              "--replug-after-ms",
                                              "--flash-out",
                                              "--ready-file",
                                              "--state-file"};
        // Checked before a value is looked for, so a misspelt last option is reported as unknown
        // and not as lacking a value.
        if (std::find(std::begin(kValued), std::end(kValued), arg) == std::end(kValued)) {
            std::cerr << "unknown option " << arg << "\n";
            return false;
        }
        if (i + 1 >= argc) {
            std::cerr << arg << " needs a value\n";
            return false;
        }
        const std::string v = argv[++i];
        if (arg == "--transport") {
            if (v != "uhid" && v != "usb") {
                std::cerr << "--transport takes uhid or usb\n";
                return false;
            }
            o.transport = v == "usb" ? Transport::Usb : Transport::Uhid;
        } else if (arg == "--vid" || arg == "--pid") {
            const auto id = ParseHex16(v);
            if (!id) {
                std::cerr << arg << " takes 1 to 4 hex digits\n";
                return false;
            }
            (arg == "--vid" ? o.vid : o.pid) = *id;
        } else if (arg == "--port") {
            o.port = v;
        } else if (arg == "--serial") {
            o.serial = v;
        } else if (arg == "--scenario") {
            o.scenarioPath = v;
        } else if (arg == "--other") {
            // Without a colon the whole text is parsed as the vendor ID and the product ID stays
            // empty, which is refused below. "1234:" fails as well, because its second half is
            // empty, and so does "1:2:3", because "2:3" holds a character that is not a hex digit.
            const auto colon = v.find(':');
            const auto vid = ParseHex16(v.substr(0, colon));
            const auto pid =
                colon == std::string::npos ? std::nullopt : ParseHex16(v.substr(colon + 1));
            if (!vid || !pid) {
                std::cerr << "--other takes VID:PID in hex\n";
                return false;
            }
            o.other = {*vid, *pid};
        } else if (arg == "--other-port") {
            o.otherPort = v;
        } else if (arg == "--unplug-after-frames") {
            // At most nine digits: the largest value, 999999999, fits in 32 bits, so neither
            // std::stoul nor the cast can overflow.
            if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos ||
                v.size() > 9) {
                std::cerr << "--unplug-after-frames takes a frame count\n";
                return false;
            }
            o.unplugAfterFrames = static_cast<std::uint32_t>(std::stoul(v));
        } else if (arg == "--replug-after-ms") {
            if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos ||
                v.size() > 9) {
                std::cerr << "--replug-after-ms takes milliseconds\n";
                return false;
            }
            o.replugAfterMs = static_cast<std::uint32_t>(std::stoul(v));
        } else if (arg == "--flash-out") {
            o.flashOut = v;
        } else if (arg == "--ready-file") {
            o.readyFile = v;
        } else {
            o.stateFile = v;
        }
    }
    // Defaults are settled after the loop because they depend on the transport, and --transport
    // may come after --port or be absent. A port given as an empty string gets the default too.
    if (o.port.empty()) {
        o.port = o.transport == Transport::Usb ? "dummy_udc.0" : "usb-0000:00:1d.0-1/input0";
    }
    if (o.otherPort.empty()) {
        o.otherPort = o.transport == Transport::Usb ? "dummy_udc.1" : "usb-0000:00:1d.0-2/input0";
    }
    return true;
}

// Written beside and renamed, so a reader polling for the file never sees half of it.
bool WriteAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    // The temporary file sits in the same directory as the target, which keeps the rename within
    // one file system, where it replaces the target in a single step.
    const std::string temp = path + ".tmp";
    {
        // The stream lives in its own block so that it is flushed and closed before the rename;
        // otherwise the file could appear under its final name with its tail still in the buffer.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            return false;
        }
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

bool WriteAtomically(const std::string& path, const std::string& text) {
    return WriteAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Seconds since boot, as /proc/uptime counts them, so the guest's shell can compare.
double BootSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Wall-clock seconds with nanoseconds: a device node's ctime is on this clock, so the time
// from the node's birth to the first command can be read off without the emulator having
// to be awake when the node appears.
double RealSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Reads the node's ctime as wall-clock seconds, comparable with RealSeconds. Gives nullopt for an
// empty path or a failing stat. A later chmod or chown also moves ctime, so the value is best read
// right after the node appears, as Restart does.
std::optional<double> NodeBirth(const std::string& node) {
    struct stat info {};
    if (node.empty() || ::stat(node.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<double>(info.st_ctim.tv_sec) +
           static_cast<double>(info.st_ctim.tv_nsec) / 1e9;
}

// Formats with a set number of decimals, for example 1.23456 with 3 as "1.235", without changing
// the flags of the stream the text goes to. Text beyond 47 characters is cut off.
std::string Fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Runs the devices on one thread: transport callbacks and timed actions are both called from Run's
// loop, so the members need no locks. A slow step, such as waiting for a hidraw node, holds up
// everything else meanwhile.
class Emulator {
public:
    // Chooses one transport factory for both devices, so they are of the same kind. The devices
    // are attached later, in Run.
    Emulator(const Options& options, const verdanthos::sim::Scenario& scenario)
        : options_(options), scenario_(scenario), module_(scenario.plan) {
        const auto make = options.transport == Transport::Usb ? vmtest::MakeGadgetTransport
                                                              : vmtest::MakeUhidTransport;
        device_ = make(
            {"module", options.vid, options.pid, "Sound Module", options.serial, options.port});
        if (options.other) {
            other_ = make({"other", options.other->first, options.other->second, "Other Device",
                           "OTHER0001", options.otherPort});
        }
    }

    // Attaches the devices, then serves them until SIGTERM or SIGINT. Returns the process exit
    // status: 2 when setup fails, otherwise what Finish makes of the counters.
    int Run() {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGINT);
        // The signals must be blocked to be read through the signalfd. Left unblocked, their
        // default action would end the process before Finish could detach the devices and write
        // the files.
        sigprocmask(SIG_BLOCK, &signals, nullptr);
        const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
        if (signalFd < 0) {
            std::cerr << "vm_module: signalfd: " << std::strerror(errno) << "\n";
            return 2;
        }

        // The unrelated device first: it takes the lower hidraw number, so a tool that takes
        // the first device it sees instead of the matching one picks the wrong one.
        if (other_ && !other_->Attach()) {
            // A failed setup still goes through Finish, so the state file is written even though
            // the status is already 2.
            return Finish(2);
        }
        if (other_) {
            NoteNode(*other_);
        }
        if (!device_->Attach()) {
            return Finish(2);
        }
        NoteNode(*device_);

        bool stop = false;
        while (!stop) {
            // With no timer pending, -1 lets poll sleep until a descriptor has something.
            int timeout = -1;
            if (!timers_.empty()) {
                // Rounded up so that poll does not wake just before the timer is due: 0.4 ms left
                // becomes 1 ms, where rounding down would give 0 and a busy loop. An overdue timer
                // gives a negative wait, which is raised to 0 because poll takes a negative
                // timeout as "forever".
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                    timers_.begin()->first - Clock::now());
                timeout =
                    static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
            }
            // Slot 0 holds the signals, slot 1 the module and slot 2 the other device. poll skips
            // an entry whose descriptor is -1 and leaves its revents at 0, so an absent device
            // needs no special case.
            pollfd fds[3] = {
                {signalFd, POLLIN, 0},
                {device_->PollFd(), device_->PollEvents(), 0},
                {other_ ? other_->PollFd() : -1, other_ ? other_->PollEvents() : short{0}, 0}};
            // An interrupted poll is not an error: revents still hold the zeros set above, so the
            // pass goes on to the timers and the loop polls again.
            if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
                std::cerr << "vm_module: poll: " << std::strerror(errno) << "\n";
                break;
            }
            // Ends the loop after this pass; reports that arrived with the signal and timers
            // already due are still handled.
            if (fds[0].revents != 0) {
                stop = true;
            }
            if (fds[1].revents != 0) {
                device_->OnReady(fds[1].revents, [this](std::span<const std::uint8_t> data,
                                                        bool framed) { OnOutput(data, framed); });
            }
            // The unrelated device gives no answers. Its reports are just counted, so that a
            // scenario can see whether the tool wrote to the wrong device.
            if (fds[2].revents != 0) {
                other_->OnReady(fds[2].revents,
                                [this](std::span<const std::uint8_t>, bool) { ++otherOutputs_; });
            }
            RunDueTimers();
        }
        ::close(signalFd);
        return Finish(0);
    }

private:
    // Handles one output report for the module. The module works out its response immediately, but
    // nothing is sent from here except in echo mode: replies and restarts become timers, due after
    // the delays the response asks for.
    void OnOutput(std::span<const std::uint8_t> data, bool framed) {
        ++outputs_;
        if (!device_->Attached()) {
            return;  // left over from before a detach
        }
        // One clock reading serves all the timings of this report. The first report after a
        // restart fixes the loader's reaction time, before the framing check, so a misframed one
        // counts as well; later reports leave it alone.
        const double now = RealSeconds();
        if (loaderBirth_ && !loaderFirstCommand_) {
            loaderFirstCommand_ = now - *loaderBirth_;
        }
        // A misframed report gets no answer and does not reach the module. Over uhid, for example,
        // a 33-byte write with a leading 0 arrives here as 32 data bytes and is counted.
        if (!framed || data.size() != kDataBytes) {
            ++framingErrors_;
            std::cerr << "vm_module: FRAMING ERROR: output report of " << data.size()
                      << " data bytes (first byte 0x" << std::hex
                      << (data.empty() ? -1 : int{data[0]}) << std::dec
                      << "); a device without report IDs takes 64 data bytes\n";
            return;
        }
        // Byte 0 stays 0 as the place of the report ID and the data starts at index 1, so
        // report[1] below is the first data byte the host sent.
        Report report{};
        std::copy(data.begin(), data.end(), report.begin() + 1);

        // Echo mode leaves out the simulated module, the timers and the data-frame timings, so
        // that no delay is added to the measured round trip.
        if (options_.echo) {
            device_->SendInput(report);
            return;
        }
        if (report[1] == verdanthos::kFrameData) {
            if (!firstDataFrame_) {
                firstDataFrame_ = now;
            }
            // Measures from the last data reply to this frame. The first data frame has no reply
            // before it, so three frames answered in turn give two such gaps.
            if (lastDataReply_) {
                hostTurnaround_ += now - *lastDataReply_;
                ++turnarounds_;
            }
            lastDataFrame_ = now;
            // Frames are counted only while an unplug is asked for. The equality holds once: with
            // a limit of 3 the third frame pulls the cable, and frames after a replug count on
            // from 4 without pulling it again.
            if (options_.unplugAfterFrames != 0 &&
                ++dataFramesSeen_ == options_.unplugAfterFrames) {
                // The cable is pulled as this frame goes out: it gets no answer, ever.
                unpluggedAt_ = BootSeconds();
                std::cerr << "vm_module: unplugged at data frame " << dataFramesSeen_ << "\n";
                device_->Detach();
                // Drops pending replies and restarts, which would otherwise act on a device that
                // is gone. This has to come before the replug timer is added, or that would be
                // dropped too.
                timers_.clear();
                if (options_.replugAfterMs != 0) {
                    // Plugged back as it was left: in its loader, its flash half written.
                    timers_.emplace(
                        Clock::now() + std::chrono::milliseconds(options_.replugAfterMs), [this] {
                            if (device_->Attach()) {
                                std::cerr << "vm_module: plugged back in the loader as "
                                          << device_->Node() << "\n";
                                NoteNode(*device_);
                            } else {
                                ++setupErrors_;
                            }
                        });
                }
                // Leaves before the module is called, so its state does not include this frame.
                return;
            }
        }

        if (report[1] != verdanthos::kFrameData) {
            std::cerr << "vm_module: " << Fixed(BootSeconds(), 3) << " command 0x" << std::hex
                      << int{report[1]} << std::dec << " received\n";
        }
        const SimulatedModule::Response response = module_.HandleOutputReport(report);
        const auto sent = Clock::now();
        // Unasked reports are queued ahead of the reply. A multimap keeps entries with equal keys
        // in the order they were inserted, so an extra with the same delay as the reply goes out
        // first.
        for (const auto& extra : response.extras) {
            // Copied into the timer, because the response is a local that is gone by the time the
            // timer runs.
            const Report unasked = extra.report;
            timers_.emplace(sent + extra.delay, [this, unasked] { device_->SendInput(unasked); });
        }
        const std::optional<Report> reply = response.reply;
        const bool restart = response.restart;
        const bool data_frame = report[1] == verdanthos::kFrameData;
        // The reply is sent before any restart, since Restart detaches the device and would leave
        // the host without its acknowledgement.
        timers_.emplace(sent + response.delay, [this, reply, restart, data_frame] {
            if (reply) {
                device_->SendInput(*reply);
                if (!data_frame) {
                    std::cerr << "vm_module: " << Fixed(BootSeconds(), 3) << " reply queued\n";
                }
                // Adds the time from frame to reply, which includes the response's delay and any
                // lateness of the loop. This assumes one data frame in flight at a time, as
                // lastDataFrame_ keeps just the newest arrival.
                if (data_frame) {
                    lastDataReply_ = RealSeconds();
                    moduleTurnaround_ += *lastDataReply_ - lastDataFrame_;
                }
            }
            if (restart) {
                Restart();
            }
        });
    }

    // The running firmware leaves the bus and comes back as its loader, on the same port.
    void Restart() {
        // Opened before the detach, while the node still exists. If the open fails, held stays -1,
        // the failure is logged and the restart goes on without it.
        int held = -1;
        if (options_.holdNode) {
            held = ::open(device_->Node().c_str(), O_RDONLY | O_CLOEXEC);
            if (held < 0) {
                std::cerr << "vm_module: cannot hold " << device_->Node() << ": "
                          << std::strerror(errno) << "\n";
            }
        }
        std::cerr << "vm_module: " << Fixed(BootSeconds(), 3) << " restarting, leaving "
                  << device_->Node() << "\n";
        // Gives the host up to 500 ms to collect the last reply before the device disappears. A
        // timeout is logged and the restart continues.
        if (!device_->FinishSending(std::chrono::milliseconds(500))) {
            std::cerr << "vm_module: the host had not taken the last reply within 500 ms\n";
        }
        std::cerr << "vm_module: " << Fixed(BootSeconds(), 3) << " detaching\n";
        device_->Detach();
        // Order matters here: the module's mode and the product name change before Attach, so the
        // new device is described as the loader and its first report meets a module in loader
        // mode. The node's path and birth time can be read only once Attach has succeeded.
        timers_.emplace(Clock::now() + scenario_.plan.restartDelay, [this, held] {
            module_.EnterLoader();
            device_->Description().product = "Sound Module Loader";
            if (device_->Attach()) {
                std::cerr << "vm_module: back in the loader as " << device_->Node() << "\n";
                loaderBirth_ = NodeBirth(device_->Node());
                NoteNode(*device_);
            } else {
                // The loop keeps running without the device until a signal comes; the count then
                // turns the exit status into 1.
                ++setupErrors_;
            }
            // Released after the attach, so that the old hidraw number is still taken while the
            // new node gets its own. It is closed when the attach fails as well.
            if (held >= 0) {
                ::close(held);
            }
        });
    }

    // Runs due actions in time order, reading the clock again for each, so one that falls due
    // during a slow action is run in the same call.
    void RunDueTimers() {
        while (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
            // The action is moved out and its entry erased before the call, because an action may
            // add timers itself, as Restart does; the queue is then in a consistent state.
            auto action = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
            action();
        }
    }

    // Adds a line and rewrites the whole list, so the file keeps the history of nodes. After a
    // restart it has a second "module" line, and the last one names the current node. Call it
    // after a successful Attach, when the node's path is known.
    void NoteNode(ModuleTransport& device) {
        nodes_ += device.Description().label + " " + device.Node() + "\n";
        if (!options_.readyFile.empty()) {
            WriteAtomically(options_.readyFile, nodes_);
        }
    }

    // Detaches first, then writes the flash image and the counters. A nonzero status is passed
    // through; 0 becomes 1 if there was a framing error, a failed re-attach or a file that could
    // not be written.
    int Finish(int status) {
        device_->Detach();
        if (other_) {
            other_->Detach();
        }
        bool written = true;
        if (!options_.flashOut.empty()) {
            written = WriteAtomically(options_.flashOut, module_.Flash()) && written;
        }
        std::ostringstream state;
        state << "framing_errors=" << framingErrors_ << "\n"
              << "setup_errors=" << setupErrors_ << "\n"
              << "output_reports=" << outputs_ << "\n"
              << "other_output_reports=" << otherOutputs_ << "\n"
              << "creates=" << device_->Attaches() << "\n"
              << "version_queries=" << module_.VersionQueries() << "\n"
              << "data_frames=" << module_.DataFramesReceived() << "\n"
              << "records_written=" << module_.RecordsWritten() << "\n"
              << "mode="
              << (module_.mode() == SimulatedModule::Mode::Loader ? "loader" : "firmware") << "\n";
        if (unpluggedAt_) {
            state << "unplugged_at=" << Fixed(*unpluggedAt_, 2) << "\n";
        }
        if (loaderFirstCommand_) {
            // From the loader's hidraw node coming into being to the first report the tool
            // sent it: the tool's own reaction to the arrival.
            state << "loader_first_command_ms=" << Fixed(*loaderFirstCommand_ * 1000, 1) << "\n";
        }
        // The span runs from the arrival of the first data frame to the sending of the last data
        // reply, so it is left out when no data frame was answered.
        if (firstDataFrame_ && lastDataReply_) {
            state << "download_seconds=" << Fixed(*lastDataReply_ - *firstDataFrame_, 3) << "\n";
        }
        // When every data frame is answered, there is one more reply than there are gaps between a
        // reply and the next frame. Three frames give two host gaps and three module waits, hence
        // the added 1 in the second mean. A single frame gives no gap, and both lines are left
        // out.
        if (turnarounds_ > 0) {
            // Where a frame's time goes: from the module's reply to the host's next frame,
            // and from a frame to the module's reply (both as this side sees them).
            state << "host_turnaround_ms=" << Fixed(hostTurnaround_ * 1000 / turnarounds_, 3)
                  << "\n"
                  << "module_turnaround_ms="
                  << Fixed(moduleTurnaround_ * 1000 / (turnarounds_ + 1), 3) << "\n";
        }
        if (!options_.stateFile.empty()) {
            // The write stands to the left of && so that it is still attempted when the flash
            // image could not be written.
            written = WriteAtomically(options_.stateFile, state.str()) && written;
        }
        std::cerr << state.str();
        if (status != 0) {
            return status;
        }
        return framingErrors_ == 0 && setupErrors_ == 0 && written ? 0 : 1;
    }

    // This and the scenario are held by reference, so the caller must keep both alive for as long
    // as the emulator.
    const Options& options_;
    const verdanthos::sim::Scenario& scenario_;
    SimulatedModule module_;
    std::unique_ptr<ModuleTransport> device_;
    std::unique_ptr<ModuleTransport> other_;
    // Pending actions ordered by due time; a multimap, since several can share the same instant.
    std::multimap<Clock::time_point, std::function<void()>> timers_;
    std::string nodes_;
    std::uint32_t outputs_ = 0;
    std::uint32_t otherOutputs_ = 0;
    std::uint32_t framingErrors_ = 0;
    std::uint32_t setupErrors_ = 0;
    std::uint32_t dataFramesSeen_ = 0;
    // On the boot clock, for comparison with /proc/uptime, unlike the wall-clock times below; the
    // two must not be subtracted from each other.
    std::optional<double> unpluggedAt_;
    // Set by a restart but not by a replug, so the loader's reaction time is measured for restarts
    // alone.
    std::optional<double> loaderBirth_;
    std::optional<double> loaderFirstCommand_;
    std::optional<double> firstDataFrame_;
    std::optional<double> lastDataReply_;
    double lastDataFrame_ = 0;
    double hostTurnaround_ = 0;
    double moduleTurnaround_ = 0;
    std::uint32_t turnarounds_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArgs(argc, argv, options)) {
        Usage(std::cerr);
        return 2;
    }
    // Used as it stands when no scenario file is given.
    verdanthos::sim::Scenario scenario;
    if (!options.scenarioPath.empty()) {
        std::string why;
        auto loaded = verdanthos::sim::LoadScenario(options.scenarioPath, why);
        if (!loaded) {
            std::cerr << "vm_module: scenario " << options.scenarioPath << ": " << why << "\n";
            return 2;
        }
        if (!loaded->present) {
            std::cerr << "vm_module: \"present\": false is not supported; start the emulator "
                         "later instead\n";
            return 2;
        }
        scenario = std::move(*loaded);
    }
    // Declared after the options and the scenario, so it is destroyed before the objects it refers
    // to.
    Emulator emulator(options, scenario);
    return emulator.Run();
}
