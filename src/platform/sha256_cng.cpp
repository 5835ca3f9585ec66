/*
 * Hashes the whole input in one pass through CNG: open the algorithm, create a hash on it, feed
 * the bytes, finish into the digest. A refusal at any step ends in nullopt, so a partly filled
 * digest never gets out.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <limits>

#include "platform/sha256.h"

namespace verdanthos::platform {
namespace {

bool Succeeded(NTSTATUS status) {
    // Error and warning codes have the top bit set, which makes them negative as a signed value.
    return status >= 0;
}

}  // namespace

std::optional<Sha256Digest> Sha256(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<ULONG>::max()) {
        return std::nullopt;  // one call takes at most 4 GiB; no update file comes near
    }
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        return std::nullopt;
    }
    Sha256Digest digest{};
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool done = Succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    if (done) {
        done =
            Succeeded(BCryptHashData(hash,
                                     reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                     static_cast<ULONG>(bytes.size()), 0)) &&
            Succeeded(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
        // Released whether or not the hashing worked, and before the provider it was created from.
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!done) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace verdanthos::platform
