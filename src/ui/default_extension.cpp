#include "ui/default_extension.h"

#include <utility>

namespace verdanthos::ui {

ChosenFile WithDefaultExtension(ChosenFile file, std::string_view extension,
                                const std::function<bool(const std::string& path)>& exists) {
    // A dot that begins the name (a hidden file's) is no extension.
    const std::size_t dot = file.name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    if (hasExtension || file.name.empty() || exists(file.path)) {
        return file;
    }
    const std::string suffix = "." + std::string(extension);
    file.path += suffix;
    file.name += suffix;
    return file;
}

}  // namespace verdanthos::ui
