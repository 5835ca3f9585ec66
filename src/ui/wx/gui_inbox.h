// Hands work from other threads to the window thread, in order. Posting never waits for
// the window: it appends under a short lock and, when the inbox was empty, queues one
// wake-up with the event handler; the window thread then takes the whole batch.
//
// Items are handled one at a time from one queue, so a handler that runs a nested event
// loop (a message box) does not let later items overtake earlier ones. The window
// thread spends at most a short slice per turn of its event loop on them: under a flood
// (the simulated module answers in microseconds) the rest waits a millisecond, so the
// window still paints and takes input in between.
#pragma once

#include <wx/event.h>
#include <wx/timer.h>

#include <chrono>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "base/mutex.h"

namespace verdanthos::ui {

template <typename Item>
class GuiInbox {
public:
    using Handler = std::function<void(Item& item)>;
    static constexpr std::chrono::milliseconds kSlice{8};

    // Window thread.
    GuiInbox(wxEvtHandler& target, Handler handler)
        : m_target(target), m_handler(std::move(handler)) {
        m_resume.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            m_bResuming = false;
            Run();
        });
    }
    GuiInbox(const GuiInbox&) = delete;
    GuiInbox& operator=(const GuiInbox&) = delete;

    // Any thread. Dropped once detached.
    void Post(Item item) {
        MutexLock lock(m_mutex);
        if (m_bDetached) {
            return;
        }
        m_items.push_back(std::move(item));
        if (!m_bWakePending) {
            m_bWakePending = true;
            m_target.CallAfter([this] { Take(); });
        }
    }

    // Window thread: nothing posted from now on reaches the window.
    void Detach() {
        MutexLock lock(m_mutex);
        m_bDetached = true;
        m_items.clear();
        m_ready.clear();
        m_resume.Stop();
    }

private:
    void Take() {
        std::vector<Item> batch;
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

    void Run() {
        const auto until = std::chrono::steady_clock::now() + kSlice;
        while (!m_ready.empty()) {
            if (std::chrono::steady_clock::now() >= until) {
                m_bResuming = true;
                m_resume.StartOnce(1);
                return;
            }
            Item item = std::move(m_ready.front());
            m_ready.pop_front();
            m_handler(item);
        }
    }

    wxEvtHandler& m_target;
    Handler m_handler;
    std::deque<Item> m_ready;  // window thread only
    wxTimer m_resume;          // window thread only: the next slice
    bool m_bResuming = false;  // window thread only
    Mutex m_mutex;
    std::vector<Item> m_items GUARDED_BY(m_mutex);
    bool m_bWakePending GUARDED_BY(m_mutex) = false;
    bool m_bDetached GUARDED_BY(m_mutex) = false;
};

}  // namespace verdanthos::ui
