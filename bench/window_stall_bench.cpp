// The window thread's longest stall while the largest simulated download runs through
// the real dialog: how late a 5 ms timer on the window thread fires at worst. Runs under
// an X server (xvfb-run -a). Usage: window_stall_bench [RUNS] [LATENCY_US]
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

struct Block {
    double ms = -1;     // negative: the download did not complete
    double cpuMs = 0;   // the window thread's own CPU time in it; the rest it waited
};

// One download's longest window-thread block.
Block OneRun(const std::string& path, std::chrono::microseconds latency) {
    sim::BusTiming timing;
    timing.frameLatency = latency;
    gui::SimulatedWindow window({}, timing);
    CMyUsbHidTestAppDlg& dialog = window.dialog();
    dialog.SetFileChooser([&](wxWindow*, wxString& chosen, wxString& name) {
        chosen = wxString::FromUTF8(path);
        name = "Verdanthos_bench.led";
        return true;
    });
    if (!window.ShowAndWaitForStartUp()) {
        return {};
    }
    gui::Click(dialog, res::IDC_OPEN);
    gui::PumpUntil([&] { return window.LogLines().size() == 3; });
    gui::WindowThreadProbe probe;
    gui::Click(dialog, res::IDC_UPDATE);
    const bool done = gui::PumpUntil(
        [&] { return dialog.Controller().LastOutcome() == UpdateOutcome::Completed; }, 120s);
    probe.Stop();
    window.WaitSessionIdle();
    return done ? Block{probe.LongestBlockMs(), probe.CpuInLongestGapMs()} : Block{};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const auto latency = std::chrono::microseconds(argc > 2 ? std::atol(argv[2]) : 2000);
    int wxArgc = 1;
    wxApp::SetInstance(new ui::CMyUsbHidTestApp);
    if (!wxEntryStart(wxArgc, argv)) {
        std::fprintf(stderr, "no X display (run under xvfb-run -a)\n");
        return 77;
    }
    int result = 0;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        verdanthos::test::TempDir dir;
        // The largest image, one record per data frame: the most events a download sends.
        const std::string path = dir.Write(
            "Verdanthos_bench.led",
            sim::ToUpdateText(sim::MakeImageOfSize(static_cast<std::uint32_t>(kImageCapacity), 62)));
        std::vector<double> blocks;
        for (int i = 0; i < runs; ++i) {
            const Block block = OneRun(path, latency);
            if (block.ms < 0) {
                std::fprintf(stderr, "run %d: the download did not complete\n", i + 1);
                result = 1;
                break;
            }
            blocks.push_back(block.ms);
            std::printf("run %d: longest window-thread block %.1f ms (%.1f ms of it its own CPU)\n",
                        i + 1, block.ms, block.cpuMs);
        }
        if (!blocks.empty()) {
            std::sort(blocks.begin(), blocks.end());
            std::printf("longest block over %zu runs: min %.1f ms, median %.1f ms, max %.1f ms\n",
                        blocks.size(), blocks.front(), blocks[blocks.size() / 2], blocks.back());
        }
    }
    wxEntryCleanup();
    return result;
}
