// The command line keeps its paths in UTF-8 on every system. std::filesystem reads and
// writes a narrow string in the system's code page on Windows, which cannot hold every
// name: these convert through UTF-8 explicitly.
#pragma once

#include <filesystem>
#include <string>

namespace verdanthos::cli {

inline std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace verdanthos::cli
