// An update's outcome judged against what the simulated module's flash holds after it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace verdanthos::test {

// Empty when the exit code tells the truth about flash: 0 only with the whole image
// written; 130 (interrupted) only with a part of it, whole records from the start; any
// other failure never with the whole image. Otherwise what is false.
inline std::string FalseOutcome(int code, const std::vector<std::uint8_t>& flash,
                                const std::vector<std::uint8_t>& image) {
    const bool whole = flash == image;
    if (code == 0) {
        return whole ? ""
                     : "exit 0, but the flash holds " + std::to_string(flash.size()) + " of " +
                           std::to_string(image.size()) + " bytes or others";
    }
    if (whole) {
        return "exit " + std::to_string(code) + ", but the whole image is in flash";
    }
    if (code != 130) {
        return "";
    }
    // The records in flash are the image's first ones, each whole.
    if (flash.size() > image.size() || !std::equal(flash.begin(), flash.end(), image.begin())) {
        return "exit 130, and the flash is no beginning of the image";
    }
    std::size_t at = 0;
    while (at < flash.size() && at + 2 <= image.size()) {
        at += ((std::size_t{image[at]} << 8) | image[at + 1]) + 2;
    }
    return at == flash.size() ? "" : "exit 130, and the flash ends inside a record";
}

}  // namespace verdanthos::test
