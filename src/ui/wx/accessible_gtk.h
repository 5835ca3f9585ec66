// What assistive tools (screen readers, at-spi) read of the window's own controls on GTK,
// through the toolkit's ATK objects. wx gives a window painted by hand no role, name or
// value; these give them. GTK and ATK are loaded with the toolkit; their headers are not
// part of the build, so the few calls are looked up at run time, and where one is missing
// nothing is exposed (and nothing else changes).
#pragma once

#include <functional>
#include <string>

namespace verdanthos::ui {

// A progress bar as assistive tools see it: the progress-bar role, a name, and a value in
// a range (ATK's AtkValue).
class CAccessibleBar {
public:
    struct Reading {
        double value = 0;
        double lower = 0;
        double upper = 100;
        double step = 1;
        std::string text;  // the value as shown (the label)
    };
    using Reader = std::function<Reading()>;

    CAccessibleBar() = default;
    ~CAccessibleBar();
    CAccessibleBar(const CAccessibleBar&) = delete;
    CAccessibleBar& operator=(const CAccessibleBar&) = delete;

    // Makes the GTK widget's accessible object the bar's; its value is read from reader
    // whenever a tool asks. False when ATK is not there.
    bool Attach(void* widget, Reader reader);
    // The value or its text changed: the name follows the text, and the tools are told.
    void Changed();
    // The accessible object, or null (tests read it through ATK).
    void* Object() const { return m_object; }

private:
    void* m_object = nullptr;
    Reader m_reader;
    std::string m_name;  // as last told
    double m_value = -1;
};

// Gives the GTK widget's accessible object a name. False when ATK is not there.
bool SetAccessibleName(void* widget, const std::string& name);

}  // namespace verdanthos::ui
