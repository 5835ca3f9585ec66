// Where the package put the udev rule that lets the logged-in user open the module, so
// that advice about a refused open names the rule as installed rather than a source path
// the user of a package does not have.
#pragma once

#include <string>

namespace verdanthos::link {

// The rule's file name, as packaging/ ships it.
inline constexpr const char* kUdevRuleName = "70-verdanthos-update.rules";

// The installed rule's path (/usr/lib/udev/rules.d/... for the package), or empty when
// none is installed (the tool runs from a build tree) or the OS has no udev.
std::string InstalledUdevRule();

// What to do about a refused open, named for where the tool runs from: with the rule
// installed, reload udev and plug the module in again; from a build tree, install the
// rule from packaging/.
std::string UdevRuleHint();
// The same for a rule installed at installed (empty: none).
std::string UdevRuleHintFor(const std::string& installed);

}  // namespace verdanthos::link
