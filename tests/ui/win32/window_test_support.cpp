/*
 * Pumps the window thread's messages by hand so that tests can drive real windows without a main
 * loop, and gathers what those windows show. The two pump functions alternate between emptying the
 * message queue and asking the caller's condition, until it holds or time runs out. Message boxes
 * are answered from a thread timer that goes on ticking inside the box's own loop and finds its
 * object through one file-wide pointer. SimulatedWindow puts the dialog on a simulated bus and
 * builds its waits on the same pump.
 */
#include "window_test_support.h"

#include <utility>

#include <algorithm>

#include "platform/wide_text.h"
#include "res/resource.h"
#include "session/backend.h"
#include "update_transcripts.h"

namespace verdanthos::ui::test {

bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Asked before the deadline is looked at, so the condition is tried at least once even
        // with a timeout of zero.
        if (pred()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Sleeps at most 5 ms, because a condition that changes on another thread may bring no
        // message to wake this one.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

bool PumpDialogUntil(HWND dialog, const std::function<bool()>& pred,
                     std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // IsDialogMessageW translates and dispatches by itself when it returns TRUE, so doing
            // both again would handle the message twice. IsWindow is asked each time because an
            // earlier message may have destroyed the dialog.
            if (!IsWindow(dialog) || !IsDialogMessageW(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        if (pred()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void PressKey(WORD key) {
    INPUT input[2] = {};
    input[0].type = INPUT_KEYBOARD;
    input[0].ki.wVk = key;
    input[1] = input[0];
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
}

void Click(HWND dialog, int id) {
    SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

std::wstring WindowTextOf(HWND window) {
    wchar_t text[1024] = {};
    const int length = GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return std::wstring(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

namespace {
MessageBoxAnswerer* g_answerer = nullptr;  // the window thread's one answerer
}  // namespace

MessageBoxAnswerer::MessageBoxAnswerer(HWND owner) : m_owner(owner) {
    // A thread timer's callback gets no pointer of the caller's, so OnTick finds the object here.
    // A second answerer alive at the same time would take the place of the first.
    g_answerer = this;
    m_timer = SetTimer(nullptr, 0, 20, OnTick);
}

MessageBoxAnswerer::~MessageBoxAnswerer() {
    KillTimer(nullptr, m_timer);
    g_answerer = nullptr;
}

void CALLBACK MessageBoxAnswerer::OnTick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_answerer != nullptr) {
        EnumThreadWindows(GetCurrentThreadId(), OnWindow, reinterpret_cast<LPARAM>(g_answerer));
    }
}

BOOL CALLBACK MessageBoxAnswerer::OnWindow(HWND window, LPARAM self) {
    auto& answerer = *reinterpret_cast<MessageBoxAnswerer*>(self);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    // #32770 is the system's dialog class, which message boxes use too. Boxes already answered are
    // skipped, because the posted OK may still be waiting at the next tick and the box would be
    // recorded twice. TRUE keeps the enumeration going.
    if (std::wstring(name) != L"#32770" || GetWindow(window, GW_OWNER) != answerer.m_owner ||
        !IsWindowVisible(window) ||
        std::find(answerer.m_answered.begin(), answerer.m_answered.end(), window) !=
            answerer.m_answered.end()) {
        return TRUE;
    }
    answerer.m_answered.push_back(window);
    // A message box's text is the static control numbered 0xFFFF.
    answerer.m_boxes.push_back({platform::ToUtf8(WindowTextOf(window)),
                                platform::ToUtf8(WindowTextOf(GetDlgItem(window, 0xFFFF)))});
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
}

SimulatedWindow::SimulatedWindow(sim::BusTiming timing, bool present, sim::FaultPlan plan)
    : m_module(std::move(plan)), m_bus(timing) {
    m_bus.AddModule("sim-usb-1", session::DefaultVid(), session::DefaultPid(), m_module, present);
    m_dialog = std::make_unique<CMyUsbHidTestAppDlg>(m_bus);
    m_dialog->Controller().SetTimeSource(transcript::FixedTime);
}

SimulatedWindow::~SimulatedWindow() {
    m_dialog.reset();
}

bool SimulatedWindow::CreateAndWaitForStartUp() {
    if (!m_dialog->Create()) {
        return false;
    }
    // Start-up can end in three ways, with no device, a device found or one that does not answer,
    // and the last line of each ends the wait.
    return PumpUntil([&] {
        const auto lines = LogLines();
        return !lines.empty() &&
               (lines.back() == transcript::Line("Device Disconnected.") ||
                lines.back() == transcript::Line("Found the Verdanthos-USB Device.") ||
                lines.back() == transcript::Line("Error: The update device has no response!"));
    });
}

std::vector<std::string> SimulatedWindow::LogLines() const {
    HWND log = GetDlgItem(m_dialog->GetSafeHwnd(), res::IDC_LOG);
    const int length = GetWindowTextLengthW(log);
    std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
    wide.resize(static_cast<std::size_t>(GetWindowTextW(log, wide.data(), length + 1)));
    const std::string text = platform::ToUtf8(wide);
    return transcript::SplitLog(text);
}

bool SimulatedWindow::WaitSessionIdle(std::chrono::milliseconds timeout) {
    return PumpUntil([&] { return m_dialog->Controller().GetSession().WaitIdle(0ms); }, timeout);
}

}  // namespace verdanthos::ui::test
