// The sound module as a real kernel HID device: a uhid device driven by the simulated
// module's state machine. Runs inside the test VM, where the kernel gives it a hidraw node
// that the tool finds, opens and talks to exactly as it would a USB module.
//
// What the kernel's usbhid would do for a real module is done here: a leading report ID 0
// is dropped from every output report, and anything but 64 data bytes is a framing error,
// logged and counted (the state file says how many, so a scenario can fail on it).

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/signalfd.h>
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "sim/scenario.h"
#include "sim/simulated_module.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using verdanthos::Report;
using verdanthos::sim::SimulatedModule;

// A single-threaded poll loop drives the emulation from three sources: uhid events from the
// kernel, stop signals and a time-ordered queue of pending actions. An output report is checked,
// handed to the simulated module, and its answer goes back later from a timer, which may also take
// the device away and schedule its return as the loader. The device object keeps one fd through
// that cycle, and each node it gets is added to the ready file. When the loop ends, the flash and
// state files are written and the error counters decide the exit status.
constexpr std::size_t kDataBytes = 64;

// Vendor-defined page; one 64-byte input and one 64-byte output report, no report IDs.
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x09, 0x02,        //   Usage (2)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x81, 0x02,        //   Input (Data, Var, Abs)
    0x09, 0x03,        //   Usage (3)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x91, 0x02,        //   Output (Data, Var, Abs)
    0xC0,              // End Collection
};

// Filled once by ParseArgs and then held by reference in Emulator, so it must outlive the
// emulator. An empty output path means that file is not written; an empty scenarioPath leaves the
// default scenario in force.
struct Options {
    std::uint16_t vid = 0xF0E1;
    std::uint16_t pid = 0x5A01;
    // The port the module hangs on; the tool follows the restart by it, so it must not change.
    std::string phys = "usb-0000:00:1d.0-1/input0";
    std::string scenarioPath;
    bool holdNode = false;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> other;
    // Another port than the module's default, so FindNode can tell the two devices apart even when
    // --other repeats the module's VID:PID.
    std::string otherPhys = "usb-0000:00:1d.0-2/input0";
    std::uint32_t unplugAfterFrames = 0;  // 0: never
    std::string flashOut;
    std::string readyFile;
    std::string stateFile;
};

void Usage(std::ostream& out) {
    out << "usage: uhid_module [options]\n"
           "  --vid HEX --pid HEX     identifiers of the module (default F0E1:5A01)\n"
           "  --phys TEXT             its port (default usb-0000:00:1d.0-1/input0)\n"
           "  --scenario FILE         faults and timing, the simulator's JSON scenario\n"
           "  --hold-node             keep the old hidraw node open across the restart, so the\n"
           "                          loader comes back under another hidraw number\n"
           "  --other VID:PID         also create an unrelated HID device with these identifiers\n"
           "                          (created first, so it sorts before the module)\n"
           "  --unplug-after-frames N remove the module for good when data frame N arrives\n"
           "  --flash-out FILE        write the module's flash here on exit\n"
           "  --ready-file FILE       list the hidraw nodes made so far (\"module|other NODE\")\n"
           "  --state-file FILE       counters as key=value lines, written on exit\n"
           "Runs until SIGTERM or SIGINT. Exit status 1 if any output report was misframed.\n";
}

// The length and character checks come first, so stoul can neither throw nor exceed 16 bits:
// "5a01" gives 0x5A01, while "", "0x5A" and "12345" give nullopt.
std::optional<std::uint16_t> ParseHex16(const std::string& text) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
}

bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances the loop's own i, so the value is consumed here and not read as the next
        // option. The next argument is taken whatever it looks like, even when it starts with
        // dashes.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value\n";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (arg == "--hold-node") {
            o.holdNode = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            Usage(std::cout);
            std::exit(0);
        }
        static const std::string kValued[] = {
            "--vid",       "--pid",        "--phys",
            "--scenario",  "--other",      "--unplug-after-frames",
            "--flash-out", "--ready-file", "--state-file"};
        // Checked before a value is fetched, so a mistyped last option is reported as unknown and
        // not as lacking a value. It also lets the chain below end in a plain else.
        if (std::find(std::begin(kValued), std::end(kValued), arg) == std::end(kValued)) {
            std::cerr << "unknown option " << arg << "\n";
            return false;
        }
        const auto v = value();
        if (!v) {
            return false;
        }
        if (arg == "--vid" || arg == "--pid") {
            const auto id = ParseHex16(*v);
            if (!id) {
                std::cerr << arg << " takes 1 to 4 hex digits\n";
                return false;
            }
            (arg == "--vid" ? o.vid : o.pid) = *id;
        } else if (arg == "--phys") {
            o.phys = *v;
        } else if (arg == "--scenario") {
            o.scenarioPath = *v;
        } else if (arg == "--other") {
            const auto colon = v->find(':');
            // Without a colon, substr takes the whole text and pid becomes nullopt, so "F0E1" is
            // refused just as "F0E1:" is, whose second half is empty.
            const auto vid = ParseHex16(v->substr(0, colon));
            const auto pid =
                colon == std::string::npos ? std::nullopt : ParseHex16(v->substr(colon + 1));
            if (!vid || !pid) {
                std::cerr << "--other takes VID:PID in hex\n";
                return false;
            }
            o.other = {*vid, *pid};
        } else if (arg == "--unplug-after-frames") {
            // Nine digits at most keep the number at or below 999999999, which fits 32 bits and
            // cannot make stoul throw. A plain 0 is accepted and means never.
            if (v->empty() || v->find_first_not_of("0123456789") != std::string::npos ||
                v->size() > 9) {
                std::cerr << "--unplug-after-frames takes a frame count\n";
                return false;
            }
            o.unplugAfterFrames = static_cast<std::uint32_t>(std::stoul(*v));
        } else if (arg == "--flash-out") {
            o.flashOut = *v;
        } else if (arg == "--ready-file") {
            o.readyFile = *v;
        } else {
            // Only --state-file can reach this branch, as kValued has stopped every name not
            // handled above or here. A new valued option needs its own branch before it.
            o.stateFile = *v;
        }
    }
    return true;
}

// Written beside and renamed, so a reader polling for the file never sees half of it.
bool WriteAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    // The temporary name is in the same directory as the target, because rename replaces a file in
    // one step only within one file system.
    const std::string temp = path + ".tmp";
    {
        // The inner block ends the stream's life, which flushes and closes the file before the
        // rename gives it its final name.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            // Leaving before the rename keeps an earlier file at this path as it was.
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
    // CLOCK_BOOTTIME also counts time spent suspended. 5 s and 250000000 ns come out as 5.25.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One uhid device; the fd outlives destroy/create cycles.
class UhidDevice {
public:
    // Nothing is opened yet: OpenUhid has to succeed before Create, which writes to the fd. After
    // that, Destroy and Create may alternate on the same fd.
    UhidDevice(std::string label, std::uint16_t vid, std::uint16_t pid, std::string phys)
        : label_(std::move(label)), vid_(vid), pid_(pid), phys_(std::move(phys)) {}
    ~UhidDevice() {
        if (fd_ >= 0) {
            ::close(fd_);  // an implicit destroy
        }
    }

    bool OpenUhid() {
        // Non-blocking, because Drain reads until EAGAIN; a blocking read would stall the signals
        // and timers once the queue was empty.
        fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) {
            std::cerr << "uhid_module: /dev/uhid: " << std::strerror(errno) << "\n";
            return false;
        }
        return true;
    }

    // Registers the device and then blocks until its hidraw node is usable, up to 10 s. No events
    // are read and no timers run during that wait, as both belong to Emulator's loop.
    bool Create() {
        uhid_event ev{};
        ev.type = UHID_CREATE2;
        auto& c = ev.u.create2;
        std::snprintf(reinterpret_cast<char*>(c.name), sizeof c.name, "Verdanthos %s %04X:%04X",
                      label_.c_str(), vid_, pid_);
        // This text comes back from the kernel as HID_PHYS, which FindNode compares in full. A
        // phys too long for the field would be cut by snprintf and never match.
        std::snprintf(reinterpret_cast<char*>(c.phys), sizeof c.phys, "%s", phys_.c_str());
        c.rd_size = sizeof kReportDescriptor;
        c.bus = BUS_USB;
        c.vendor = vid_;
        c.product = pid_;
        c.version = 0x0100;
        std::memcpy(c.rd_data, kReportDescriptor, sizeof kReportDescriptor);
        if (!Send(ev)) {
            return false;
        }
        // Set before the node is looked for: if FindNode times out, the kernel still has the
        // device, and Destroy must be able to remove it.
        created_ = true;
        ++creates_;
        return FindNode();
    }

    // Harmless when there is no device, so Finish can call it after an unplug or in the middle of
    // a restart. The fd stays open for a later Create.
    void Destroy() {
        if (!created_) {
            return;
        }
        uhid_event ev{};
        ev.type = UHID_DESTROY;
        Send(ev);
        created_ = false;
        // The path is void from here on; Restart therefore opens and logs the node before it calls
        // Destroy.
        node_.clear();
    }

    bool SendInput(const Report& report) {
        // A reply timer can come due while the device is away for a restart; its report is dropped
        // here instead of being written to a device that does not exist.
        if (!created_) {
            return false;
        }
        uhid_event ev{};
        ev.type = UHID_INPUT2;
        ev.u.input2.size = kDataBytes;
        // The module sends 64 bytes; byte 0 of the report is the ID the host puts back.
        std::copy(report.begin() + 1, report.end(), ev.u.input2.data);
        return Send(ev);
    }

    // GET_REPORT/SET_REPORT are not part of this module's protocol; an answer keeps the
    // kernel from waiting for one.
    void Refuse(const uhid_event& request) {
        uhid_event ev{};
        if (request.type == UHID_GET_REPORT) {
            ev.type = UHID_GET_REPORT_REPLY;
            // The kernel pairs an answer with its request by this id, so it has to be copied from
            // the event being refused.
            ev.u.get_report_reply.id = request.u.get_report.id;
            ev.u.get_report_reply.err = EIO;
        } else {
            ev.type = UHID_SET_REPORT_REPLY;
            ev.u.set_report_reply.id = request.u.set_report.id;
            ev.u.set_report_reply.err = EIO;
        }
        Send(ev);
    }

    int fd() const { return fd_; }
    bool created() const { return created_; }
    const std::string& node() const { return node_; }
    const std::string& label() const { return label_; }
    std::uint32_t creates() const { return creates_; }

private:
    bool Send(const uhid_event& ev) {
        // One write carries one whole event, and anything shorter counts as a failure. errno has a
        // meaning only when n is negative, hence the separate "short write" text.
        const ssize_t n = ::write(fd_, &ev, sizeof ev);
        if (n != static_cast<ssize_t>(sizeof ev)) {
            std::cerr << "uhid_module: " << label_ << ": uhid write of event " << ev.type
                      << " failed: " << (n < 0 ? std::strerror(errno) : "short write") << "\n";
            return false;
        }
        return true;
    }

    // The kernel adds the hid device from a work queue: the node shows up some milliseconds
    // after the create. Found by its port and identifiers, as no other device has both.
    bool FindNode() {
        char id[32];
        // With the default identifiers this gives HID_ID=0003:0000F0E1:00005A01, as BUS_USB is 3.
        // That is 29 characters and a terminator, within the 32 bytes. The digits must be upper
        // case, since the uevent line is compared as a whole.
        std::snprintf(id, sizeof id, "HID_ID=%04X:%08X:%08X", BUS_USB, vid_, pid_);
        const std::string wantId = id;
        const std::string wantPhys = std::string("HID_PHYS=").append(phys_);
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            // With an error code, a missing /sys/class/hidraw gives an empty loop and another try,
            // not an exception; the directory may not be there before the first node is.
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hidraw", ec)) {
                bool idMatches = false;
                bool physMatches = false;
                std::istringstream uevent(ReadFile(entry.path() / "device" / "uevent"));
                for (std::string line; std::getline(uevent, line);) {
                    idMatches = idMatches || line == wantId;
                    physMatches = physMatches || line == wantPhys;
                }
                const std::string node =
                    (std::filesystem::path("/dev") / entry.path().filename()).string();
                // The sysfs entry can appear before the /dev node does, so a match counts only
                // once the path can be found. Otherwise the ready file could name a node that
                // cannot be opened yet.
                if (idMatches && physMatches && ::access(node.c_str(), F_OK) == 0) {
                    node_ = node;
                    return true;
                }
            }
            ::poll(nullptr, 0, 2);
        }
        std::cerr << "uhid_module: " << label_ << ": no hidraw node within 10 s of the create\n";
        return false;
    }

    std::string label_;
    std::uint16_t vid_;
    std::uint16_t pid_;
    std::string phys_;
    int fd_ = -1;
    // Tells whether the kernel has the device now, while fd_ only tells whether /dev/uhid is open.
    // OnOutput and SendInput rely on the difference during a restart.
    bool created_ = false;
    std::string node_;
    std::uint32_t creates_ = 0;
};

// Joins the state machine to its uhid device. All work happens on the thread that calls Run, so
// the timers and counters need no locking.
class Emulator {
public:
    Emulator(const Options& options, const verdanthos::sim::Scenario& scenario)
        : options_(options),
          scenario_(scenario),
          module_(scenario.plan),
          device_("module", options.vid, options.pid, options.phys) {
        if (options.other) {
            // Built in place inside the optional: a copied UhidDevice would hold the same fd, and
            // both destructors would close it.
            other_.emplace("other", options.other->first, options.other->second, options.otherPhys);
        }
    }

    int Run() {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGINT);
        // The signals must be blocked before they can be collected through signalfd; left
        // unblocked, SIGTERM would end the process at once and Finish would write no files.
        sigprocmask(SIG_BLOCK, &signals, nullptr);
        const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
        if (signalFd < 0) {
            std::cerr << "uhid_module: signalfd: " << std::strerror(errno) << "\n";
            return 2;
        }

        // The unrelated device first: it takes the lower hidraw number, so a tool that takes
        // the first device it sees instead of the matching one picks the wrong one.
        if (other_ && (!other_->OpenUhid() || !other_->Create())) {
            return 2;
        }
        if (other_) {
            NoteNode(*other_);
        }
        // A setup failure returns 2 without going through Finish, so no flash or state file
        // appears. This keeps it apart from status 1, which reports a run that took place but had
        // errors.
        if (!device_.OpenUhid() || !device_.Create()) {
            return 2;
        }
        NoteNode(device_);

        bool stop = false;
        while (!stop) {
            // With no timer pending, poll waits without limit until an fd is ready.
            int timeout = -1;
            if (!timers_.empty()) {
                // Rounded up: with 0.4 ms left, truncation would give a timeout of 0 and the loop
                // would spin until the timer was due. An overdue timer gives a negative wait,
                // raised to 0 below because poll takes a negative timeout as endless.
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                    timers_.begin()->first - Clock::now());
                timeout =
                    static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
            }
            // poll skips an entry whose fd is -1 and leaves its revents at 0, so other_ is
            // dereferenced below only when it exists.
            pollfd fds[3] = {{signalFd, POLLIN, 0},
                             {device_.fd(), POLLIN, 0},
                             {other_ ? other_->fd() : -1, POLLIN, 0}};
            if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
                std::cerr << "uhid_module: poll: " << std::strerror(errno) << "\n";
                // Goes on to Finish, so the files are written even after a failed poll.
                break;
            }
            if (fds[0].revents != 0) {
                // The pass is still completed: events already queued are drained and due timers
                // run. Timers due later are dropped, among them a loader that has not come back
                // yet.
                stop = true;
            }
            if (fds[1].revents != 0) {
                Drain(device_, true);
            }
            if (fds[2].revents != 0) {
                Drain(*other_, false);
            }
            RunDueTimers();
        }
        ::close(signalFd);
        return Finish();
    }

private:
    // Empties the fd, one event per read. A handler may destroy the device during the loop; the fd
    // stays valid, and OnOutput discards output events that follow.
    void Drain(UhidDevice& device, bool isModule) {
        for (;;) {
            uhid_event ev{};
            const ssize_t n = ::read(device.fd(), &ev, sizeof ev);
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR) {
                    std::cerr << "uhid_module: " << device.label()
                              << ": uhid read: " << std::strerror(errno) << "\n";
                }
                return;
            }
            switch (ev.type) {
                case UHID_OUTPUT:
                    if (isModule) {
                        OnOutput(ev.u.output);
                    } else {
                        // Counted but never answered. The number goes only into the state file,
                        // where a scenario can see that the tool wrote to the wrong device; it
                        // does not change the exit status.
                        ++otherOutputs_;
                    }
                    break;
                case UHID_GET_REPORT:
                case UHID_SET_REPORT:
                    device.Refuse(ev);
                    break;
                default:
                    break;  // START, STOP, OPEN, CLOSE: nothing to do
            }
        }
    }

    void OnOutput(const uhid_output_req& output) {
        // Counted before any check, so output_reports includes misframed reports and those left
        // over from before a destroy.
        ++outputs_;
        if (!device_.created()) {
            return;  // left over from before a destroy
        }
        std::span<const std::uint8_t> data(output.data,
                                           std::min<std::size_t>(output.size, UHID_DATA_MAX));
        // usbhid sends a report of a device without report IDs without its ID byte.
        if (!data.empty() && data[0] == 0) {
            // Decided by the first byte alone, not by the length: 65 bytes led by 0 leave 64 and
            // pass, while 64 bytes led by 0 leave 63 and are a framing error.
            data = data.subspan(1);
        }
        if (output.rtype != UHID_OUTPUT_REPORT || data.size() != kDataBytes) {
            ++framingErrors_;
            std::cerr << "uhid_module: FRAMING ERROR: output report of " << output.size
                      << " bytes (type " << int{output.rtype} << ", first byte 0x" << std::hex
                      << (output.size > 0 ? int{output.data[0]} : -1) << std::dec
                      << "); a device without report IDs takes 64 data bytes\n";
            return;
        }
        // Byte 0 stays 0 as the report ID and the 64 data bytes fill positions 1 to 64, so
        // report[1] below is the first data byte.
        Report report{};
        std::copy(data.begin(), data.end(), report.begin() + 1);

        // The order of the tests matters: the counter rises only for data frames and only when an
        // unplug was asked for. With --unplug-after-frames 3, frames 1 and 2 reach the module and
        // the third takes the device away unprocessed.
        if (report[1] == verdanthos::kFrameData && options_.unplugAfterFrames != 0 &&
            ++dataFramesSeen_ == options_.unplugAfterFrames) {
            // The cable is pulled as this frame goes out: it gets no answer, ever.
            unpluggedAt_ = BootSeconds();
            std::cerr << "uhid_module: unplugged at data frame " << dataFramesSeen_ << "\n";
            device_.Destroy();
            // Drops replies and restarts still waiting; a restart left in the queue would bring
            // the unplugged device back.
            timers_.clear();
            return;
        }

        const SimulatedModule::Response response = module_.HandleOutputReport(report);
        // Both delays add up from the moment the report is handled: 30 ms from the module and 2 ms
        // of frame latency put the answer 32 ms from now.
        const auto due = Clock::now() + response.delay + scenario_.timing.frameLatency;
        const std::optional<Report> reply = response.reply;
        const bool restart = response.restart;
        // Captures copies, as response is gone when the timer fires. The reply is sent before the
        // restart, since after Destroy SendInput would drop it.
        timers_.emplace(due, [this, reply, restart] {
            if (reply) {
                device_.SendInput(*reply);
            }
            if (restart) {
                Restart();
            }
        });
    }

    // The running firmware leaves the bus and comes back as its loader, on the same port.
    void Restart() {
        int held = -1;
        if (options_.holdNode) {
            // Has to happen before Destroy, while the node still has a path. The open descriptor
            // keeps the old hidraw number in use. If the open fails, the restart goes on without
            // the hold.
            held = ::open(device_.node().c_str(), O_RDONLY | O_CLOEXEC);
            if (held < 0) {
                std::cerr << "uhid_module: cannot hold " << device_.node() << ": "
                          << std::strerror(errno) << "\n";
            }
        }
        std::cerr << "uhid_module: restarting, leaving " << device_.node() << "\n";
        device_.Destroy();
        timers_.emplace(Clock::now() + scenario_.plan.restartDelay, [this, held] {
            // The mode changes before the device exists again, so the first report the host sends
            // to the new node is already answered by the loader.
            module_.EnterLoader();
            if (device_.Create()) {
                std::cerr << "uhid_module: back in the loader as " << device_.node() << "\n";
                NoteNode(device_);
            } else {
                // The run continues without a device, and this count turns the exit status into 1.
                ++setupErrors_;
            }
            // Closed only after Create; released sooner, the old number would be free for the
            // loader to take again.
            if (held >= 0) {
                ::close(held);
            }
        });
    }

    void RunDueTimers() {
        // The clock is read again for each timer, so an action that comes due while another runs,
        // such as during a slow Create, is run in the same call.
        while (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
            // Moved out and erased before it is called, because an action may add timers itself,
            // as Restart does, and must not still be in the map while it runs.
            auto action = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
            action();
        }
    }

    void NoteNode(const UhidDevice& device) {
        // Lines are added and never removed, and the file is rewritten whole each time. After a
        // restart it holds two "module" lines, of which the last names the current node.
        nodes_ += device.label() + " " + device.node() + "\n";
        if (!options_.readyFile.empty()) {
            WriteAtomically(options_.readyFile, nodes_);
        }
    }

    int Finish() {
        device_.Destroy();
        if (other_) {
            other_->Destroy();
        }
        bool written = true;
        if (!options_.flashOut.empty()) {
            // The write stands left of &&, so it is tried whatever happened before, and one
            // failure still keeps written false to the end. The state file below follows the same
            // pattern.
            written = WriteAtomically(options_.flashOut, module_.Flash()) && written;
        }
        std::ostringstream state;
        state << "framing_errors=" << framingErrors_ << "\n"
              << "setup_errors=" << setupErrors_ << "\n"
              << "output_reports=" << outputs_ << "\n"
              << "other_output_reports=" << otherOutputs_ << "\n"
              << "creates=" << device_.creates() << "\n"
              << "version_queries=" << module_.VersionQueries() << "\n"
              << "data_frames=" << module_.DataFramesReceived() << "\n"
              << "records_written=" << module_.RecordsWritten() << "\n"
              << "mode="
              << (module_.mode() == SimulatedModule::Mode::Loader ? "loader" : "firmware") << "\n";
        // The key is left out when no unplug happened. Two decimals match the precision of
        // /proc/uptime.
        if (unpluggedAt_) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", *unpluggedAt_);
            state << "unplugged_at=" << text << "\n";
        }
        if (!options_.stateFile.empty()) {
            written = WriteAtomically(options_.stateFile, state.str()) && written;
        }
        std::cerr << state.str();
        return framingErrors_ == 0 && setupErrors_ == 0 && written ? 0 : 1;
    }

    // Both references point to locals of main, which are declared before the emulator and so
    // outlive it.
    const Options& options_;
    const verdanthos::sim::Scenario& scenario_;
    SimulatedModule module_;
    UhidDevice device_;
    std::optional<UhidDevice> other_;
    // Ordered by due time, so begin() is the next action. A multimap lets several share one time
    // point, and those run in the order they were added.
    std::multimap<Clock::time_point, std::function<void()>> timers_;
    std::string nodes_;
    std::uint32_t outputs_ = 0;
    std::uint32_t otherOutputs_ = 0;
    std::uint32_t framingErrors_ = 0;
    std::uint32_t setupErrors_ = 0;
    std::uint32_t dataFramesSeen_ = 0;
    std::optional<double> unpluggedAt_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArgs(argc, argv, options)) {
        Usage(std::cerr);
        return 2;
    }
    verdanthos::sim::Scenario scenario;
    if (!options.scenarioPath.empty()) {
        std::string why;
        auto loaded = verdanthos::sim::LoadScenario(options.scenarioPath, why);
        if (!loaded) {
            std::cerr << "uhid_module: scenario " << options.scenarioPath << ": " << why << "\n";
            return 2;
        }
        // The emulator plugs the module in as soon as it runs, so a scenario that begins with the
        // module absent is refused instead of being played differently from what it says.
        if (!loaded->present) {
            std::cerr << "uhid_module: \"present\": false is not supported; start the emulator "
                         "later instead\n";
            return 2;
        }
        scenario = std::move(*loaded);
    }
    Emulator emulator(options, scenario);
    return emulator.Run();
}
