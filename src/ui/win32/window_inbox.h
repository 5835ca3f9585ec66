// Hands work from other threads to the Win32 window thread, in order (the rules are
// InboxCore's): a wake-up is a posted message, the next slice a timer, which Windows
// delivers after input and painting.
#pragma once

#include <functional>

#include "ui/inbox_core.h"
#include "ui/win32/win32_window_headers.h"

namespace verdanthos::ui {

class WindowInbox {
public:
    using Task = std::function<void()>;
    // The message and timer the window procedure hands to OnWake and OnResumeTimer.
    static constexpr UINT kWakeMessage = WM_APP + 1;
    static constexpr UINT_PTR kResumeTimer = 0x7E01;

    WindowInbox();
    WindowInbox(const WindowInbox&) = delete;
    WindowInbox& operator=(const WindowInbox&) = delete;

    // Window thread: the window exists; items posted so far get their wake-up.
    void Attach(HWND window);
    // Window thread: nothing posted from now on reaches the window.
    void Detach();
    // Any thread.
    void Post(Task task) { m_core.Post(std::move(task)); }

    // Window thread, from the window procedure.
    void OnWake() { m_core.OnWake(); }
    void OnResumeTimer();

private:
    HWND m_hWndTimer = nullptr;  // window thread only
    InboxCore<Task> m_core;
};

}  // namespace verdanthos::ui
