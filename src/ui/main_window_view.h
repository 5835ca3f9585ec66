// What the main window's rules ask of a window: drawing, reading and writing controls,
// asking the user, ending the dialog and running work on the window thread. Each
// toolkit's dialog implements it; texts are UTF-8.
//
// Every call but PostToWindow comes from the window thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "ui/id_field.h"

namespace verdanthos::ui {

// How the dialog ended: Exit, or a cancel (close box, Alt+F4, Escape).
enum class DialogResult { Exit, Cancel };

// Which buttons are shown enabled: Open and Update go together, Exit on its own.
struct ButtonState {
    bool openAndUpdate = true;
    bool exit = true;
    friend bool operator==(const ButtonState&, const ButtonState&) = default;
};

struct ChosenFile {
    std::string path;  // full path
    std::string name;  // file name only
};

class MainWindowView {
public:
    virtual ~MainWindowView() = default;

    // The log pane: adds the text at the end and scrolls so that the end is in view.
    virtual void AppendLogText(const std::string& text) = 0;

    // The progress bar.
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressStep(int step) = 0;
    virtual void SetProgressPos(int pos) = 0;
    virtual void SetProgressLabel(const std::string& label) = 0;
    virtual void ShowProgress(bool visible) = 0;

    // The identifier fields. The limit binds what the user types, not what is written.
    virtual std::string GetFieldText(IdField field) = 0;
    virtual void SetFieldText(IdField field, const std::string& text) = 0;
    virtual void LimitFieldText(IdField field, int chars) = 0;
    // A modal warning box owned by the window, with the application's title, an OK
    // button and the warning icon; returns when the user has closed it.
    virtual void ShowWarning(const std::string& message) = 0;
    // A modal message box owned by the window, with the application's title and an OK
    // button, no icon; returns when the user has closed it.
    virtual void ShowMessage(const std::string& message) = 0;
    // Gives the field the keyboard focus, selects all its text and keeps the caret in view.
    virtual void FocusField(IdField field) = 0;

    // Open and Update, and Exit: each shown disabled while it does nothing (an update
    // runs; Open and Update through the module's restart as well). A button that has the
    // keyboard focus hands it to the log pane before it greys, so that the keys (Escape)
    // still reach the window, and gets it back when it is enabled again.
    virtual void EnableButtons(const ButtonState& state) = 0;
    // A close or an Escape waits for the running update to end: the window shows it
    // (the pointer), leaving the log pane's text alone.
    virtual void ShowClosePending(bool pending) = 0;

    // Open's file chooser for update files; nullopt when the user cancelled. The file
    // need not exist.
    virtual std::optional<ChosenFile> AskForUpdateFile() = 0;

    // Ends the dialog: its modal loop if it runs one, else it is hidden.
    virtual void EndDialogWith(DialogResult result) = 0;

    // Any thread: runs the task on the window thread later, in the order posted. Never
    // waits for the window thread.
    virtual void PostToWindow(std::function<void()> task) = 0;

    // A periodic timer whose ticks the window hands to the controller's OnEndTimer.
    virtual void StartEndTimer(std::chrono::milliseconds period) = 0;
    virtual void StopEndTimer() = 0;
    // A one-shot timer: once delay has passed, the window hands it to the controller's
    // OnRestartTimer, once. Starting it again starts it afresh; stopping one that does not
    // run does nothing.
    virtual void StartRestartTimer(std::chrono::milliseconds delay) = 0;
    virtual void StopRestartTimer() = 0;
};

}  // namespace verdanthos::ui
