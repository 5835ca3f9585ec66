#include "cli/shipped_sample.h"

#include <filesystem>
#include <vector>

#include "cli/utf8_path.h"
#include "platform/platform.h"

namespace verdanthos::cli {

std::string ShippedSample() {
    namespace fs = std::filesystem;
    std::vector<fs::path> places;
    const std::string program = platform::ProgramPath();
    if (!program.empty()) {
        const fs::path folder = PathOf(program).parent_path();
        places.push_back(folder / "Verdanthos_sample.led");
        places.push_back(folder / PathOf(VERDANTHOS_SAMPLE_FROM_PROGRAM));
    }
    places.push_back(PathOf(VERDANTHOS_SAMPLE_IN_SOURCE));
    for (const fs::path& place : places) {
        std::error_code error;
        if (fs::is_regular_file(place, error)) {
            return Utf8Of(place.lexically_normal());
        }
    }
    return {};
}

std::string ShellWord(const std::string& path) {
    return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

}  // namespace verdanthos::cli
