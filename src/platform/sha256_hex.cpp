/*
 * Writes each byte as two digits, high half first: 0xA5 gives "a5", and 32 bytes give 64
 * characters.
 */
#include "platform/sha256.h"

namespace verdanthos::platform {

std::string Sha256Hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

}  // namespace verdanthos::platform
