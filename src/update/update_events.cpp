#include "update/update_events.h"

#include <algorithm>

namespace verdanthos {

std::string VersionText(const Report& answer, std::uint32_t count) {
    const std::size_t end = std::min<std::size_t>(count, answer.size());
    std::size_t at = kEchoOffset;
    // The answer echoes the command's first bytes before its text.
    const auto query = VersionQueryPayload();
    if (end >= at + 2 && answer[at] == query[0] && answer[at + 1] == query[1]) {
        at += 2;
    }
    std::string text;
    for (; at < end && answer[at] >= 0x20 && answer[at] < 0x7F; ++at) {
        text.push_back(static_cast<char>(answer[at]));
    }
    return text;
}

bool NamesLoader(std::string_view version) {
    return version.find("_BL") != std::string_view::npos;
}

}  // namespace verdanthos
