#include "ui/win32/window_inbox.h"

#include <iterator>
#include <utility>

namespace verdanthos::ui {

void WindowInbox::Attach(HWND window) {
    MutexLock lock(m_mutex);
    m_hWnd = window;
    m_hWndTimer = window;
    if (!m_items.empty() && !m_bWakePending) {
        m_bWakePending = PostMessageW(window, kWakeMessage, 0, 0) != FALSE;
    }
}

void WindowInbox::Detach() {
    std::vector<Task> dropped;
    {
        MutexLock lock(m_mutex);
        m_bDetached = true;
        m_hWnd = nullptr;
        dropped.swap(m_items);
    }
    m_ready.clear();
    if (m_bResuming && m_hWndTimer != nullptr) {
        KillTimer(m_hWndTimer, kResumeTimer);
    }
    m_bResuming = false;
}

void WindowInbox::Post(Task task) {
    MutexLock lock(m_mutex);
    if (m_bDetached) {
        return;
    }
    m_items.push_back(std::move(task));
    if (m_hWnd != nullptr && !m_bWakePending) {
        // Asynchronous: PostMessage never waits for the window thread.
        m_bWakePending = PostMessageW(m_hWnd, kWakeMessage, 0, 0) != FALSE;
    }
}

void WindowInbox::OnWake() {
    std::vector<Task> batch;
    {
        MutexLock lock(m_mutex);
        batch.swap(m_items);
        m_bWakePending = false;
    }
    m_ready.insert(m_ready.end(), std::make_move_iterator(batch.begin()),
                   std::make_move_iterator(batch.end()));
    if (!m_bResuming) {
        Run();
    }
}

void WindowInbox::OnResumeTimer() {
    if (m_hWndTimer != nullptr) {
        KillTimer(m_hWndTimer, kResumeTimer);
    }
    m_bResuming = false;
    Run();
}

void WindowInbox::Run() {
    if (m_bRunning) {
        return;  // reached from an item's nested message loop: the outer Run goes on
    }
    const auto until = std::chrono::steady_clock::now() + kSlice;
    while (!m_ready.empty()) {
        if (std::chrono::steady_clock::now() >= until && m_hWndTimer != nullptr) {
            m_bResuming = SetTimer(m_hWndTimer, kResumeTimer, USER_TIMER_MINIMUM, nullptr) != 0;
            if (m_bResuming) {
                return;
            }
        }
        Task task = std::move(m_ready.front());
        m_ready.pop_front();
        // Cleared however the item ends.
        struct Running {
            bool& flag;
            ~Running() { flag = false; }
        } running{m_bRunning};
        m_bRunning = true;
        task();
    }
}

}  // namespace verdanthos::ui
