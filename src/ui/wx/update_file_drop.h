// Dropping an update file on the window chooses it as Open would.
#pragma once

#include <wx/dnd.h>

#include <functional>

#include "ui/main_window_view.h"

namespace verdanthos::ui {

// Takes one dropped ".led" file (any case) and hands it on; refuses anything else, and a
// file the window does not take (an update runs). A refusal is told: while the window
// takes no file at all the pointer shows it as it crosses the window, and a drop that is
// refused all the same rings the bell.
class CUpdateFileDropTarget : public wxFileDropTarget {
public:
    using Choose = std::function<bool(const ChosenFile& file)>;
    using TakesFiles = std::function<bool()>;
    using Refuse = std::function<void()>;
    CUpdateFileDropTarget(Choose choose, TakesFiles takesFiles, Refuse refuse)
        : m_choose(std::move(choose)),
          m_takesFiles(std::move(takesFiles)),
          m_refuse(std::move(refuse)) {}

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;

private:
    bool Take(const wxArrayString& files);

    Choose m_choose;
    TakesFiles m_takesFiles;
    Refuse m_refuse;
};

}  // namespace verdanthos::ui
