#include "ui/wx/update_file_drop.h"

#include <wx/filename.h>

namespace verdanthos::ui {

wxDragResult CUpdateFileDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult def) {
    return OnDragOver(x, y, def);
}

wxDragResult CUpdateFileDropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult def) {
    // The refusal pointer: nothing dropped now would be taken.
    return m_takesFiles() ? def : wxDragNone;
}

bool CUpdateFileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) {
    if (Take(files)) {
        return true;
    }
    m_refuse();
    return false;
}

bool CUpdateFileDropTarget::Take(const wxArrayString& files) {
    if (!m_takesFiles() || files.size() != 1) {
        return false;  // one update at a time
    }
    const wxFileName file(files[0]);
    if (!file.GetExt().IsSameAs("led", false)) {
        return false;
    }
    return m_choose(ChosenFile{file.GetFullPath().utf8_string(), file.GetFullName().utf8_string()});
}

}  // namespace verdanthos::ui
