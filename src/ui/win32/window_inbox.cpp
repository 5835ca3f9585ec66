/*
 * Connects the inbox core to Win32 by giving it functions to run a task, start the resume timer
 * and, from Attach on, post the wake-up.
 */
#include "ui/win32/window_inbox.h"

#include <utility>

namespace verdanthos::ui {

WindowInbox::WindowInbox()
    : m_core([](Task& task) { task(); },
             [this] {
                 // Given a null window, SetTimer would start a timer under an ID of its own
                 // choosing, so the answer is false until Attach.
                 return m_hWndTimer != nullptr &&
                        SetTimer(m_hWndTimer, kResumeTimer, USER_TIMER_MINIMUM, nullptr) != 0;
             }) {}

void WindowInbox::Attach(HWND window) {
    m_hWndTimer = window;
    // Asynchronous: PostMessage never waits for the window thread.
    m_core.Attach([window] { return PostMessageW(window, kWakeMessage, 0, 0) != FALSE; });
}

void WindowInbox::Detach() {
    if (m_core.Detach() && m_hWndTimer != nullptr) {
        KillTimer(m_hWndTimer, kResumeTimer);
    }
}

void WindowInbox::OnResumeTimer() {
    if (m_hWndTimer != nullptr) {
        // A Win32 timer repeats until killed. It goes before the core runs, because the core may
        // start it again for the next slice.
        KillTimer(m_hWndTimer, kResumeTimer);
    }
    m_core.OnResume();
}

}  // namespace verdanthos::ui
