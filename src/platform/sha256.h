// The SHA-256 digest of some bytes, from the system's own library (nettle on Linux, CNG on
// Windows): a station names the update file it writes by it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace verdanthos::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Nothing only when the system's library refused (never on a working system).
std::optional<Sha256Digest> Sha256(std::string_view bytes);

// The digest as 64 lower-case hex digits.
std::string Sha256Hex(const Sha256Digest& digest);

}  // namespace verdanthos::platform
