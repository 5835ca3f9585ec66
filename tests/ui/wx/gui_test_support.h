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

#include <time.h>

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
    static constexpr int kPeriodMs = 5;
    WindowThreadProbe() { Start(kPeriodMs); }
    void Notify() override {
        const auto now = std::chrono::steady_clock::now();
        const double cpu = ThreadCpuMs();
        if (m_ticks > 0 && now - m_last > m_longestGap) {
            m_longestGap = now - m_last;
            m_cpuInLongestGap = cpu - m_lastCpu;
        }
        m_last = now;
        m_lastCpu = cpu;
        ++m_ticks;
    }
    // CPU time the window thread itself used during the longest gap: the rest of the gap
    // it waited (for a CPU, or for the X server).
    double CpuInLongestGapMs() const { return m_cpuInLongestGap; }
    double LongestBlockMs() const {
        const double gap = std::chrono::duration<double, std::milli>(m_longestGap).count();
        return std::max(0.0, gap - kPeriodMs);
    }
    long Ticks() const { return m_ticks; }

private:
    static double ThreadCpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    }
    double m_lastCpu = 0;
    double m_cpuInLongestGap = 0;
    std::chrono::steady_clock::time_point m_last;
    std::chrono::steady_clock::duration m_longestGap{};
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
