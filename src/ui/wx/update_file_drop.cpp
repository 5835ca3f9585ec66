/*
 * Passes a single dropped .led file, as full path and bare name, to the stored callback, whose
 * answer becomes the result of the drop.
 */
#include "ui/wx/update_file_drop.h"

#include <wx/filename.h>

namespace verdanthos::ui {

bool CUpdateFileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) {
    if (files.size() != 1) {
        return false;  // one update at a time
    }
    const wxFileName file(files[0]);
    if (!file.GetExt().IsSameAs("led", false)) {
        return false;
    }
    return m_choose(ChosenFile{file.GetFullPath().utf8_string(), file.GetFullName().utf8_string()});
}

}  // namespace verdanthos::ui
