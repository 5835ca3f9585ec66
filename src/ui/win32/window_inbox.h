// Hands work from other threads to the window thread, in order. Posting never waits for
// the window: it appends under a short lock and, when no wake-up is pending, posts one
// message to the window; the window thread then takes the whole batch.
//
// Items run one at a time from one queue. An item may run a nested message loop (a message
// box): a wake-up or the resume timer that arrives meanwhile only queues, and the items
// behind it run once it has returned, so no line lands behind an open box. The window thread spends
// at most a short slice per wake-up on them: under a flood the rest resumes on a timer, which
// Windows delivers after input and painting, so the window stays responsive.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include "base/mutex.h"
#include "ui/win32/win32_window_headers.h"

namespace verdanthos::ui {

class WindowInbox {
public:
    using Task = std::function<void()>;
    // The message and timer the window procedure hands to OnWake and OnResumeTimer.
    static constexpr UINT kWakeMessage = WM_APP + 1;
    static constexpr UINT_PTR kResumeTimer = 0x7E01;
    static constexpr std::chrono::milliseconds kSlice{8};

    WindowInbox() = default;
    WindowInbox(const WindowInbox&) = delete;
    WindowInbox& operator=(const WindowInbox&) = delete;

    // Window thread: the window exists; items posted so far get their wake-up.
    void Attach(HWND window);
    // Window thread: nothing posted from now on reaches the window.
    void Detach();
    // Any thread.
    void Post(Task task);

    // Window thread, from the window procedure.
    void OnWake();
    void OnResumeTimer();

private:
    void Run();

    // Window thread only.
    std::deque<Task> m_ready;
    bool m_bResuming = false;
    bool m_bRunning = false;  // an item is running (perhaps inside its own message loop)
    HWND m_hWndTimer = nullptr;

    Mutex m_mutex;
    HWND m_hWnd GUARDED_BY(m_mutex) = nullptr;
    std::vector<Task> m_items GUARDED_BY(m_mutex);
    bool m_bWakePending GUARDED_BY(m_mutex) = false;
    bool m_bDetached GUARDED_BY(m_mutex) = false;
};

}  // namespace verdanthos::ui
