// Driving the real Win32 window thread in tests: bounded message pumping, button clicks
// as the buttons themselves report them, and the dialog over a simulated module.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "sim/simulated_bus.h"
#include "sim/simulated_module.h"
#include "ui/win32/my_usb_hid_test_app_dlg.h"

namespace verdanthos::ui::test {

using namespace std::chrono_literals;

// Dispatches the thread's messages until pred holds; false when the deadline passed
// first. Waits for messages at most a few milliseconds at a time.
bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s);

// As PumpUntil, through the dialog manager as a modeless dialog's loop runs it: keys reach
// the dialog's controls and its keyboard handling (Escape, Tab) as they do for the user.
bool PumpDialogUntil(HWND dialog, const std::function<bool()>& pred,
                     std::chrono::milliseconds timeout = 10s);

// A key pressed and released as the keyboard gives it: to whatever has the focus in the
// foreground window.
void PressKey(WORD key);

// A press of the dialog's button: the button gets the mouse down and up and tells its
// dialog, as for a click by the user.
void Click(HWND dialog, int id);

std::wstring WindowTextOf(HWND window);

// While it lives, presses OK in every message box the window thread opens over owner,
// and remembers each box's caption and text (UTF-8). It works from a timer of the
// thread, which the box's own message loop runs.
class MessageBoxAnswerer {
public:
    struct Box {
        std::string caption;
        std::string text;
    };

    explicit MessageBoxAnswerer(HWND owner);
    ~MessageBoxAnswerer();
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    const std::vector<Box>& Boxes() const { return m_boxes; }

private:
    static void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD);
    static BOOL CALLBACK OnWindow(HWND window, LPARAM self);

    HWND m_owner;
    UINT_PTR m_timer = 0;
    std::vector<HWND> m_answered;
    std::vector<Box> m_boxes;
};

// The dialog over a simulated module on a simulated bus, with a fixed log time. Not
// created yet: CreateAndWaitForStartUp makes the window, which shows itself and runs the
// start-up sequence.
class SimulatedWindow {
public:
    explicit SimulatedWindow(sim::BusTiming timing = {}, bool present = true,
                             sim::FaultPlan plan = {});
    ~SimulatedWindow();
    SimulatedWindow(const SimulatedWindow&) = delete;
    SimulatedWindow& operator=(const SimulatedWindow&) = delete;

    CMyUsbHidTestAppDlg& dialog() { return *m_dialog; }
    HWND hwnd() const { return m_dialog->GetSafeHwnd(); }
    sim::SimulatedModule& module() { return m_module; }

    // Creates the window and waits for the first scan's last line.
    bool CreateAndWaitForStartUp();
    // The log pane's lines, UTF-8, each with its "\r\n".
    std::vector<std::string> LogLines() const;
    // Pumps until the session thread has nothing left to do.
    bool WaitSessionIdle(std::chrono::milliseconds timeout = 10s);

private:
    sim::SimulatedModule m_module;
    sim::SimulatedBus m_bus;
    std::unique_ptr<CMyUsbHidTestAppDlg> m_dialog;
};

}  // namespace verdanthos::ui::test
