// Driving the real window thread in tests: bounded event pumping, clicks, rendering,
// a dialog over a simulated module, and a probe of the window thread's longest block.
#pragma once

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/simulated_bus.h"
#include "sim/simulated_module.h"
#include "ui/wx/my_usb_hid_test_app_dlg.h"
#include "ui/wx/text_progress_ctrl.h"
#include "update_transcripts.h"

namespace verdanthos::ui::test {

using namespace std::chrono_literals;

// The fixed time of every log line, and a line as the log pane shows it with both flags.
using transcript::FixedTime;
using transcript::kFixedTime;
using transcript::Line;

// Runs the window thread's events until pred holds; false when the deadline passed
// first. Waits for events at most a few milliseconds at a time.
inline bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        wxTheApp->ProcessPendingEvents();
        if (pred()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
            loop->DispatchTimeout(5);
        } else {
            wxYield();
        }
    }
}

// A button press as the button itself reports it.
inline void Click(wxWindow& dialog, int id) {
    wxWindow* button = dialog.FindWindow(id);
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

// The control drawn into a memory context, through the off-screen context.
inline wxImage Render(const CTextProgressCtrl& control) {
    const wxSize size = control.GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC memory(bitmap);
        COffscreenDC offscreen(memory);
        control.Draw(offscreen);
    }
    return bitmap.ConvertToImage();
}

// Answers every modal dialog without showing it, and remembers what it was asked.
class ModalAnswerer : public wxModalDialogHook {
public:
    explicit ModalAnswerer(std::function<int(wxDialog*)> answer) : m_answer(std::move(answer)) {
        Register();
    }
    int Count() const { return m_count; }

protected:
    int Enter(wxDialog* dialog) override {
        ++m_count;
        return m_answer(dialog);
    }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> m_answer;
    int m_count = 0;
};

// How late a 5 ms timer on the window thread fires at worst: the longest stretch in
// which the window thread did not get back to its event loop.
class WindowThreadProbe : public wxTimer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kPeriodMs = 5;
    // Milliseconds of [from, to] in which the given CPU itself was stopped (a virtual
    // machine's host took it away); such time is not the window thread's.
    using StoppedMs = std::function<double(int cpu, Clock::time_point, Clock::time_point)>;

    struct Block {
        double ms = 0;         // beyond the timer's period
        double cpuMs = 0;      // CPU time the thread was charged with in it
        double stoppedMs = 0;  // of that, time its CPU was stopped
        long pageFaults = 0;   // the thread's page faults in it (fresh memory is slow in a VM)
        Clock::time_point start;
        double OwnMs() const { return std::max(0.0, ms - stoppedMs); }
    };

    explicit WindowThreadProbe(StoppedMs stopped = {}) : m_stopped(std::move(stopped)) {
        Start(kPeriodMs);
    }
    void Notify() override {
        const auto now = Clock::now();
        const double cpu = ThreadCpuMs();
        const int onCpu = sched_getcpu();
        const long faults = ThreadPageFaults();
        if (m_ticks > 0) {
            Block block;
            block.ms = std::max(0.0, Ms(now - m_last) - kPeriodMs);
            block.cpuMs = cpu - m_lastCpu;
            block.start = m_last;
            block.pageFaults = faults - m_lastFaults;
            if (m_stopped) {
                block.stoppedMs =
                    std::max(m_stopped(m_lastOnCpu, m_last, now), m_stopped(onCpu, m_last, now));
            }
            if (block.ms > m_longest.ms) {
                m_longest = block;
            }
            if (block.OwnMs() > m_longestOwn.OwnMs()) {
                m_longestOwn = block;
            }
        }
        m_last = now;
        m_lastCpu = cpu;
        m_lastOnCpu = onCpu;
        m_lastFaults = faults;
        ++m_ticks;
    }
    // The longest block, and the longest once the time its CPU was stopped is taken out.
    const Block& Longest() const { return m_longest; }
    const Block& LongestOwn() const { return m_longestOwn; }
    double LongestBlockMs() const { return m_longest.ms; }
    // CPU time charged to the window thread during the longest block: the rest of it the
    // thread waited (for a CPU, or for the X server).
    double CpuInLongestGapMs() const { return m_longest.cpuMs; }
    long Ticks() const { return m_ticks; }

private:
    static double Ms(Clock::duration duration) {
        return std::chrono::duration<double, std::milli>(duration).count();
    }
    static double ThreadCpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    }
    static long ThreadPageFaults() {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    }
    StoppedMs m_stopped;
    double m_lastCpu = 0;
    long m_lastFaults = 0;
    int m_lastOnCpu = 0;
    Clock::time_point m_last;
    Block m_longest;
    Block m_longestOwn;
    long m_ticks = 0;
};

// The dialog over a simulated module on a simulated bus, with a fixed log time. Not
// shown yet: Show() runs the start-up sequence.
class SimulatedWindow {
public:
    explicit SimulatedWindow(sim::FaultPlan plan = {}, sim::BusTiming timing = {},
                             bool present = true);
    ~SimulatedWindow();

    CMyUsbHidTestAppDlg& dialog() { return *m_dialog; }
    sim::SimulatedModule& module() { return m_module; }
    sim::SimulatedBus& bus() { return m_bus; }

    // Shows the dialog and waits for the first scan's last line.
    bool ShowAndWaitForStartUp();
    // The log pane's lines, each with its "\r\n".
    std::vector<std::string> LogLines() const;
    // Pumps until the session thread has nothing left to do.
    bool WaitSessionIdle(std::chrono::milliseconds timeout = 10s);

private:
    sim::SimulatedModule m_module;
    sim::SimulatedBus m_bus;
    CMyUsbHidTestAppDlg* m_dialog = nullptr;
};

}  // namespace verdanthos::ui::test
