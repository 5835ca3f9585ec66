/*
 * Looks for the rule file in a fixed list of directories and words the advice by the result.
 * UdevRuleHint passes the path found to UdevRuleHintFor. An empty path, the only answer on
 * Windows, selects the advice to install the rule from packaging/.
 */
#include "bus/udev_rule.h"

#include <filesystem>
#include <system_error>

namespace verdanthos::link {

std::string InstalledUdevRule() {
#ifdef _WIN32
    return {};
#else
    // The package's place first, then where an administrator or an install by hand puts it.
    for (const char* dir : {"/usr/lib/udev/rules.d/", "/lib/udev/rules.d/",
                            "/usr/local/lib/udev/rules.d/", "/etc/udev/rules.d/"}) {
        const std::filesystem::path rule = std::filesystem::path(dir) / kUdevRuleName;
        // With an error_code the check does not throw: a directory that is missing or cannot be
        // read counts as having no rule, and the search goes on.
        std::error_code error;
        if (std::filesystem::is_regular_file(rule, error)) {
            return rule.string();
        }
    }
    return {};
#endif
}

std::string UdevRuleHint() {
    return UdevRuleHintFor(InstalledUdevRule());
}

std::string UdevRuleHintFor(const std::string& installed) {
    if (!installed.empty()) {
        return "the udev rule " + installed +
               " is installed: run `sudo udevadm control --reload`, then unplug the module "
               "and plug it in again, so that the logged-in user may open it";
    }
    return std::string("install packaging/") + kUdevRuleName +
           " (see README) so that the logged-in user may open it";
}

}  // namespace verdanthos::link
