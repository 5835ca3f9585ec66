/*
 * Hashes the input in one init, update and digest pass; no step reports failure, so a digest
 * always comes back.
 */
#include <nettle/sha2.h>

#include "platform/sha256.h"

namespace verdanthos::platform {

std::optional<Sha256Digest> Sha256(std::string_view bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    Sha256Digest digest{};
    sha256_digest(&context, digest.size(), digest.data());
    return digest;
}

}  // namespace verdanthos::platform
