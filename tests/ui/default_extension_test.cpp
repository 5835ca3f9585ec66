#include "ui/default_extension.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace verdanthos::ui {
namespace {

// A typed name without an extension gets the chooser's default one, unless a file of that
// very name exists; a name with an extension, a trailing dot included, is left as typed.
TEST(WithDefaultExtension, AddsItOnlyToATypedNameWithoutOneThatNamesNoFile) {
    const std::set<std::string> files = {"/fw/Verdanthos_v3"};
    const auto exists = [&](const std::string& path) { return files.count(path) > 0; };
    struct Case {
        const char* name;
        ChosenFile typed;
        ChosenFile taken;
    };
    const Case cases[] = {
        {"no extension",
         {"/fw/Verdanthos_v2", "Verdanthos_v2"},
         {"/fw/Verdanthos_v2.HEX", "Verdanthos_v2.HEX"}},
        {"no extension, but the file exists",
         {"/fw/Verdanthos_v3", "Verdanthos_v3"},
         {"/fw/Verdanthos_v3", "Verdanthos_v3"}},
        {"an extension",
         {"/fw/Verdanthos_v2.led", "Verdanthos_v2.led"},
         {"/fw/Verdanthos_v2.led", "Verdanthos_v2.led"}},
        {"another extension",
         {"/fw/Verdanthos_v2.txt", "Verdanthos_v2.txt"},
         {"/fw/Verdanthos_v2.txt", "Verdanthos_v2.txt"}},
        {"a trailing dot",
         {"/fw/Verdanthos_v2.", "Verdanthos_v2."},
         {"/fw/Verdanthos_v2.", "Verdanthos_v2."}},
        {"a dot in the folder only",
         {"/fw.d/Verdanthos_v2", "Verdanthos_v2"},
         {"/fw.d/Verdanthos_v2.HEX", "Verdanthos_v2.HEX"}},
        {"a hidden file's dot",
         {"/fw/.Verdanthos", ".Verdanthos"},
         {"/fw/.Verdanthos.HEX", ".Verdanthos.HEX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChosenFile taken = WithDefaultExtension(c.typed, "HEX", exists);
        EXPECT_EQ(taken.path, c.taken.path);
        EXPECT_EQ(taken.name, c.taken.name);
    }
}

}  // namespace
}  // namespace verdanthos::ui
