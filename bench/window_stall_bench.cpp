// The window thread's longest stall while the largest simulated download runs through
// the real dialog: how late a 5 ms timer on the window thread fires at worst, as measured
// and with the stretches in which the machine itself stopped the thread's CPU taken out
// (a virtual machine's host does that now and then). Runs under an X server
// (xvfb-run -a). Usage: window_stall_bench [RUNS] [LATENCY_US]
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cpu_stall_watch.h"
#include "event_loop_busy.h"
#include "gui_test_support.h"
#include "res/resource.h"
#include "sim/update_file_builder.h"
#include "support/temp_dir.h"
#include "ui/wx/my_usb_hid_test_app.h"
#include "update/update_file.h"

namespace {

using namespace std::chrono_literals;
using namespace verdanthos;
using ui::CMyUsbHidTestAppDlg;
namespace gui = verdanthos::ui::test;

using Probe = gui::WindowThreadProbe;

// One download's figures, filled in by OneRun and printed by main. A default-made Run, with done
// false, stands for a download that never got going, and a negative busy.ms means the event loop
// could not be watched.
struct Run {
    bool done = false;
    Probe::Block longest;     // the longest block as the timer saw it
    Probe::Block longestOwn;  // the longest with the time the machine stopped its CPU taken out
    bench::EventLoopBusyProbe::Stretch busy;  // the longest stretch away from the loop
    double busyStoppedMs = 0;                 // of it, the time its CPU was stopped
    Probe::Clock::time_point clicked;
    double downloadMs = 0;
};

// One download's longest window-thread blocks.
Run OneRun(const std::string& path, std::chrono::microseconds latency,
           const bench::CpuStallWatch& machine) {
    sim::BusTiming timing;
    timing.frameLatency = latency;
    gui::SimulatedWindow window({}, timing);
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    // Stands in for the file dialog, so that the click on Open below gets the bench's image
    // without anyone having to choose it.
    dialog.SetFileChooser([&](wxWindow*, wxString& chosen, wxString& name) {
        chosen = wxString::FromUTF8(path);
        name = "Verdanthos_bench.led";
        return true;
    });
    if (!window.ShowAndWaitForStartUp()) {
        return {};
    }
    gui::Click(dialog, res::IDC_OPEN);
    // The click on Update has to wait for the file to be opened, which is taken as done when the
    // log holds exactly three lines. A change to what is logged up to then must change this count
    // too.
    gui::PumpUntil([&] { return window.LogLines().size() == 3; });
    // Made only after the file is open, so that opening it is not counted as a block of the
    // download.
    Probe probe([&](int cpu, Probe::Clock::time_point from, Probe::Clock::time_point to) {
        return machine.StoppedMs(cpu, from, to);
    });
    // Only one such probe can be installed at a time; this one goes at the end of the run, before
    // the window does, which lets the next run install its own.
    const bench::EventLoopBusyProbe busy;
    Run run;
    run.clicked = Probe::Clock::now();
    gui::Click(dialog, res::IDC_UPDATE);
    run.done = gui::PumpUntil(
        [&] { return dialog.Controller().LastOutcome() == UpdateOutcome::Completed; }, 120s);
    run.downloadMs =
        std::chrono::duration<double, std::milli>(Probe::Clock::now() - run.clicked).count();
    probe.Stop();
    run.longest = probe.Longest();
    run.longestOwn = probe.LongestOwn();
    run.busy = busy.Longest();
    // The probe keeps a start and a length, but StoppedMs wants two points in time: a stretch of
    // 12.5 ms ends 12.5 ms after its start.
    const auto busyEnd =
        run.busy.start + std::chrono::duration_cast<Probe::Clock::duration>(
                             std::chrono::duration<double, std::milli>(run.busy.ms));
    // The thread may have moved to another CPU on the way, and only the first and last are known.
    // Each is asked about the whole stretch and the larger answer taken, since a sum would count
    // the same stop twice where both are one CPU: 3 ms and 5 ms give 5 ms.
    run.busyStoppedMs = std::max(machine.StoppedMs(run.busy.cpuAtStart, run.busy.start, busyEnd),
                                 machine.StoppedMs(run.busy.cpuAtEnd, run.busy.start, busyEnd));
    // Marked only now, because busyEnd above is worked out from ms. Zero would not do as the mark,
    // as main takes it for a measurement.
    if (!busy.Installed()) {
        run.busy.ms = -1;
    }
    window.WaitSessionIdle();
    return run;
}

void Describe(const char* what, const Probe::Block& block, const Run& run) {
    const std::chrono::duration<double> monotonic = block.start.time_since_epoch();
    std::printf(
        "  %s %.1f ms (charged %.1f ms of CPU, its CPU stopped %.1f ms, %ld page faults), "
        "from %.1f ms of the %.1f ms download (monotonic %.6f s)\n",
        what, block.ms, block.cpuMs, block.stoppedMs, block.pageFaults,
        std::chrono::duration<double, std::milli>(block.start - run.clicked).count(),
        run.downloadMs, monotonic.count());
}

// Takes a copy, so sorting leaves the caller's run order alone. The list must not be empty. With
// an even count the median is the upper of the middle two: of 4 values, the third smallest.
void Summarize(const char* what, std::vector<double> blocks) {
    std::sort(blocks.begin(), blocks.end());
    std::printf("%s over %zu runs: min %.1f ms, median %.1f ms, max %.1f ms\n", what, blocks.size(),
                blocks.front(), blocks[blocks.size() / 2], blocks.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const auto latency = std::chrono::microseconds(argc > 2 ? std::atol(argv[2]) : 2000);
    // wxWidgets is shown the program name alone, so it does not try to parse RUNS and LATENCY_US
    // as its own options.
    int wxArgc = 1;
    // Set before wxEntryStart, which would otherwise create an application object itself;
    // wxWidgets owns it from here and deletes it in wxEntryCleanup.
    wxApp::SetInstance(new ui::CMyUsbHidTestApp);
    if (!wxEntryStart(wxArgc, argv)) {
        std::fprintf(stderr, "no X display (run under xvfb-run -a)\n");
        return 77;
    }
    int result = 0;
    {
        // Everything in this block must be gone before wxEntryCleanup runs. The application's own
        // main loop is never started, so a loop is made active by hand.
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        verdanthos::test::TempDir dir;
        // The largest image, one record per data frame: the most events a download sends.
        const std::string path =
            dir.Write("Verdanthos_bench.led", sim::ToUpdateText(sim::MakeImageOfSize(
                                                  static_cast<std::uint32_t>(kImageCapacity), 62)));
        // One watch serves all the runs, so the longest stop printed at the end may also fall
        // between two downloads.
        const bench::CpuStallWatch machine;
        std::vector<double> blocks;
        std::vector<double> ownBlocks;
        std::vector<double> busyStretches;
        for (int i = 0; i < runs; ++i) {
            const Run run = OneRun(path, latency, machine);
            if (!run.done) {
                std::fprintf(stderr, "run %d: the download did not complete\n", i + 1);
                result = 1;
                break;
            }
            blocks.push_back(run.longest.ms);
            // This may be another block than the longest: 30 ms with 25 ms stopped leaves 5 ms,
            // and loses to a 12 ms block with no stop.
            ownBlocks.push_back(run.longestOwn.OwnMs());
            std::printf(
                "run %d: longest window-thread block %.1f ms, %.1f ms without the "
                "machine's stops\n",
                i + 1, run.longest.ms, run.longestOwn.OwnMs());
            Describe("longest:", run.longest, run);
            if (run.longestOwn.start != run.longest.start) {
                Describe("longest without stops:", run.longestOwn, run);
            }
            if (run.busy.ms >= 0) {
                busyStretches.push_back(run.busy.ms);
                std::printf(
                    "  longest stretch away from the event loop: %.1f ms (its CPU stopped "
                    "%.1f ms), from %.1f ms of the download\n",
                    run.busy.ms, run.busyStoppedMs,
                    std::chrono::duration<double, std::milli>(run.busy.start - run.clicked)
                        .count());
            }
        }
        // Empty when the first run failed or none was asked for. After a later failure the
        // completed runs are still summed up, though the exit code is 1.
        if (!blocks.empty()) {
            Summarize("longest block", blocks);
            Summarize("longest block without the machine's stops", ownBlocks);
            if (!busyStretches.empty()) {
                Summarize("longest stretch away from the event loop", busyStretches);
            }
            std::printf("longest stop of a CPU by the machine: %.1f ms\n", machine.LongestStopMs());
        }
    }
    wxEntryCleanup();
    return result;
}
