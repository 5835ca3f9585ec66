// Hands work from other threads to the wx window thread, in order (the rules are
// InboxCore's): a wake-up is a CallAfter on the window's event handler, the next slice a
// one-shot wxTimer.
#pragma once

#include <wx/event.h>
#include <wx/timer.h>

#include <memory>
#include <utility>

#include "ui/inbox_core.h"

namespace verdanthos::ui {

template <typename Item>
class GuiInbox {
public:
    using Handler = typename InboxCore<Item>::Handler;

    // Window thread.
    GuiInbox(wxEvtHandler& target, Handler handler)
        : m_core(std::move(handler), [this] {
              m_resume.StartOnce(1);
              return true;
          }) {
        m_resume.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_core.OnResume(); });
        m_core.Attach([this, &target] {
            target.CallAfter([this] { m_core.OnWake(); });
            return true;
        });
    }
    GuiInbox(const GuiInbox&) = delete;
    GuiInbox& operator=(const GuiInbox&) = delete;

    // Any thread. Dropped once detached.
    void Post(Item item) { m_core.Post(std::move(item)); }

    // Window thread: nothing posted from now on reaches the window.
    void Detach() {
        m_core.Detach();
        m_resume.Stop();
    }

private:
    wxTimer m_resume;  // the next slice
    InboxCore<Item> m_core;
};

}  // namespace verdanthos::ui
