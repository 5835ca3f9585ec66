// Durations given on the command line in seconds.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace verdanthos::cli {

// The longest wait any option takes: one day.
inline constexpr double kMaxSeconds = 86400;

// A plain decimal number of seconds from 0 to kMaxSeconds ("1.5", "2e3"); nothing for
// anything else: NaN, infinities, signs other than "-", trailing text, values past the
// range. So nothing out of range ever reaches ToMilliseconds.
std::optional<double> ParseSeconds(std::string_view text);

// Seconds from 0 to kMaxSeconds as whole milliseconds, rounded; values outside are held to
// the range.
std::chrono::milliseconds ToMilliseconds(double seconds);

}  // namespace verdanthos::cli
