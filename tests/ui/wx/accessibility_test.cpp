// The window's own controls as assistive tools read them, in the process, through GTK's
// ATK objects (the at-spi test, accessibility_probe.py, reads the same over D-Bus): the
// bar's role, name and value as it moves, and the log pane's name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <string>

#include "gui_test_support.h"
#include "res/resource.h"
#include "res/strings.h"

namespace verdanthos::ui {
namespace {

// Checks what assistive tools would read from the live window by calling GTK's accessibility
// functions directly. The functions are looked up by name at run time among the libraries already
// loaded, so no ATK headers are needed. A failed lookup gives a null pointer, which is why each
// test asserts the table is complete before it calls through it. Each test then shows a simulated
// window, takes a control's accessible object from its GTK widget and compares what that object
// reports with what the window shows.
template <typename F>
F Find(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// ATK's readers, as a tool's bridge calls them.
struct Atk {
    // Each initialiser casts the looked-up symbol to the member's own type, so the signature
    // written here must match the C function's: nothing else checks it.
    void* (*accessible)(void* widget) = Find<decltype(accessible)>("gtk_widget_get_accessible");
    int (*role)(void* object) = Find<decltype(role)>("atk_object_get_role");
    const char* (*roleName)(int role) = Find<decltype(roleName)>("atk_role_get_name");
    const char* (*name)(void* object) = Find<decltype(name)>("atk_object_get_name");
    std::size_t (*valueType)() = Find<decltype(valueType)>("atk_value_get_type");
    int (*isA)(void* instance,
               std::size_t type) = Find<decltype(isA)>("g_type_check_instance_is_a");
    void (*valueAndText)(void* object, double* value, char** text) =
        Find<decltype(valueAndText)>("atk_value_get_value_and_text");
    void* (*range)(void* object) = Find<decltype(range)>("atk_value_get_range");
    double (*lower)(void* range) = Find<decltype(lower)>("atk_range_get_lower_limit");
    double (*upper)(void* range) = Find<decltype(upper)>("atk_range_get_upper_limit");
    void (*freeRange)(void* range) = Find<decltype(freeRange)>("atk_range_free");
    void (*free)(void* memory) = Find<decltype(free)>("g_free");
    bool Complete() const {
        return accessible && role && roleName && name && valueType && isA && valueAndText &&
               range && lower && upper && freeRange && free;
    }
};

TEST(WindowAccessibility, TheBarIsAProgressBarWithItsLabelAsNameAndItsPositionAsValue) {
    const Atk atk;
    ASSERT_TRUE(atk.Complete()) << "ATK is loaded with GTK";
    test::SimulatedWindow window;
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    CTextProgressCtrl& bar = window.dialog().m_progress;
    void* object = atk.accessible(bar.GetHandle());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object, bar.Accessible().Object()) << "the widget's own object";
    EXPECT_STREQ(atk.roleName(atk.role(object)), "progress bar");
    // The value and range calls below need an object that implements AtkValue, so the test stops
    // here if this one does not.
    ASSERT_NE(atk.isA(object, atk.valueType()), 0) << "gives a value";

    struct Step {
        int pos;
        const char* label;  // set before the move; empty: the percentage
        const char* name;
    };
    // The third step tells the label from the position: at 41 with the label "40%", the value must
    // be 41 while text and name read "40%". At 37 with no label, both read "37%".
    const Step steps[] = {
        {0, "", "0%"}, {37, "", "37%"}, {41, "40%", "40%"}, {100, "100%", "100%"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pos);
        bar.SetLabel(wxString::FromUTF8(step.label));
        bar.SetPos(step.pos);
        // Outside the range 0 to 100, so a call that leaves it unset fails the comparison.
        double value = -1;
        char* text = nullptr;
        atk.valueAndText(object, &value, &text);
        EXPECT_EQ(value, step.pos);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, step.name);
        // The caller owns the returned text and, below, the range; the name stays the object's and
        // is not freed.
        atk.free(text);
        EXPECT_STREQ(atk.name(object), step.name) << "the label the bar shows";
        void* range = atk.range(object);
        ASSERT_NE(range, nullptr);
        EXPECT_EQ(atk.lower(range), 0);
        EXPECT_EQ(atk.upper(range), 100);
        atk.freeRange(range);
    }
    // Another window's object keeps its own type: only the bar gives a value.
    EXPECT_EQ(atk.isA(atk.accessible(window.dialog().FindWindow(res::IDC_UPDATE)->GetHandle()),
                      atk.valueType()),
              0);
}

TEST(WindowAccessibility, TheLogPaneHasAName) {
    const Atk atk;
    ASSERT_TRUE(atk.Complete());
    test::SimulatedWindow window;
    ASSERT_TRUE(window.ShowAndWaitForStartUp());
    auto* log = wxDynamicCast(window.dialog().FindWindow(res::IDC_LOG), wxTextCtrl);
    // A multi-line text control is a scroller around a text view in GTK; this takes the inner
    // view, which holds the text role.
    void* object = atk.accessible(log->GetConnectWidget());
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(atk.roleName(atk.role(object)), "text");
    EXPECT_EQ(std::string(atk.name(object)), res::kLogPaneName);
}

}  // namespace
}  // namespace verdanthos::ui
