/*
 * Parses strictly, refusing what is out of range, while the conversion clamps instead, so it gives
 * a bounded wait for any double.
 */
#include "cli/seconds.h"

#include <charconv>
#include <cmath>

namespace verdanthos::cli {

std::optional<double> ParseSeconds(std::string_view text) {
    double value = 0;
    const char* const end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The ptr test refuses leftovers such as the "s" in "5s".
    if (ec != std::errc{} || ptr != end || !std::isfinite(value) || value < 0 ||
        value > kMaxSeconds) {
        return std::nullopt;
    }
    return value;
}

std::chrono::milliseconds ToMilliseconds(double seconds) {
    if (!(seconds > 0)) {
        return std::chrono::milliseconds(0);  // NaN included
    }
    // Capped before multiplying, so llround cannot overflow; 1.5006 gives 1501 ms.
    const double held = seconds < kMaxSeconds ? seconds : kMaxSeconds;
    return std::chrono::milliseconds(std::llround(held * 1000));
}

}  // namespace verdanthos::cli
