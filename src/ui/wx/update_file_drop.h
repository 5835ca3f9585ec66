// Dropping an update file on the window chooses it as Open would.
#pragma once

#include <wx/dnd.h>

#include <functional>

#include "ui/main_window_view.h"

namespace verdanthos::ui {

// Takes one dropped ".led" file (any case) and hands it on; refuses anything else, and a
// file the window does not take (an update runs).
class CUpdateFileDropTarget : public wxFileDropTarget {
public:
    using Choose = std::function<bool(const ChosenFile& file)>;
    explicit CUpdateFileDropTarget(Choose choose) : m_choose(std::move(choose)) {}

    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;

private:
    Choose m_choose;
};

}  // namespace verdanthos::ui
