// The part of a window's inbox that no toolkit has a say in: work handed over from other
// threads, in order, to the window thread. Posting never waits for the window: it appends
// under a short lock and, when no wake-up is pending, asks the toolkit for one; the window
// thread then takes the whole batch.
//
// Items run one at a time from one queue. An item may run a nested event loop (a message
// box): a wake-up or a resume that arrives meanwhile only queues, and the items behind it
// run once it has returned, so no line lands behind an open box. The window thread spends
// at most a short slice per turn on them: under a flood (the simulated module answers in
// microseconds) the rest resumes on the toolkit's timer, after input and painting.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "base/mutex.h"

namespace verdanthos::ui {

template <typename Item>
class InboxCore {
public:
    using Handler = std::function<void(Item& item)>;
    // Asks the window thread to call OnWake; runs under the inbox's lock, so it must only
    // post (never wait). False when it could not.
    using Wake = std::function<bool()>;
    // Window thread: asks for OnResume after input and painting; false when it could not
    // (the items then go on at once).
    using StartResume = std::function<bool()>;
    static constexpr std::chrono::milliseconds kSlice{8};

    InboxCore(Handler handler, StartResume startResume,
              std::chrono::steady_clock::duration slice = kSlice)
        : m_handler(std::move(handler)), m_startResume(std::move(startResume)), m_slice(slice) {}
    InboxCore(const InboxCore&) = delete;
    InboxCore& operator=(const InboxCore&) = delete;

    // Window thread: from now on posts wake the window; items posted so far get their
    // wake-up.
    void Attach(Wake wake) {
        MutexLock lock(m_mutex);
        m_wake = std::move(wake);
        if (!m_items.empty() && !m_bWakePending) {
            m_bWakePending = m_wake();
        }
    }

    // Window thread: nothing posted from now on reaches the window. Gives true when a
    // resume was pending (the toolkit stops its timer).
    bool Detach() {
        std::vector<Item> dropped;
        {
            MutexLock lock(m_mutex);
            m_bDetached = true;
            m_wake = nullptr;
            dropped.swap(m_items);
        }
        m_ready.clear();
        const bool resuming = m_bResuming;
        m_bResuming = false;
        return resuming;
    }

    // Any thread. Dropped once detached.
    void Post(Item item) {
        MutexLock lock(m_mutex);
        if (m_bDetached) {
            return;
        }
        m_items.push_back(std::move(item));
        if (m_wake && !m_bWakePending) {
            m_bWakePending = m_wake();
        }
    }

    // Window thread: the wake-up arrived.
    void OnWake() {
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

    // Window thread: the resume asked for by StartResume came.
    void OnResume() {
        m_bResuming = false;
        Run();
    }

private:
    void Run() {
        if (m_bRunning) {
            return;  // reached from an item's nested event loop: the outer Run goes on
        }
        const auto until = std::chrono::steady_clock::now() + m_slice;
        while (!m_ready.empty()) {
            Item item = std::move(m_ready.front());
            m_ready.pop_front();
            {
                // Cleared however the item ends.
                struct Running {
                    bool& flag;
                    ~Running() { flag = false; }
                } running{m_bRunning};
                m_bRunning = true;
                m_handler(item);
            }
            // At least one item per turn, so that the queue always moves.
            if (!m_ready.empty() && std::chrono::steady_clock::now() >= until) {
                m_bResuming = m_startResume();
                if (m_bResuming) {
                    return;
                }
            }
        }
    }

    const Handler m_handler;
    const StartResume m_startResume;
    const std::chrono::steady_clock::duration m_slice;

    // Window thread only.
    std::deque<Item> m_ready;
    bool m_bResuming = false;
    bool m_bRunning = false;  // an item is running (perhaps inside its own event loop)

    Mutex m_mutex;
    Wake m_wake GUARDED_BY(m_mutex);
    std::vector<Item> m_items GUARDED_BY(m_mutex);
    bool m_bWakePending GUARDED_BY(m_mutex) = false;
    bool m_bDetached GUARDED_BY(m_mutex) = false;
};

}  // namespace verdanthos::ui
