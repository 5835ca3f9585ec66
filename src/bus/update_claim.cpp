/*
 * Turns an identity into a name the OS can keep, and implements the claims held within one
 * process. Claim puts the key into a shared set and returns a Token, whose destructor takes it out
 * again. Both work under the mutex in State, so of two simultaneous claims on one identity only
 * one succeeds.
 */
#include "bus/update_claim.h"

#include <cstdint>
#include <cstdio>

namespace verdanthos::link {
namespace {

constexpr std::size_t kLongestKey = 160;  // well inside a file name and a kernel object's

bool KeptAsIs(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// FNV-1a: the same in every build, so two builds of the tool meet on one name.
std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

std::string ClaimKey(std::string_view identity) {
    std::string lower;
    for (const char c : identity) {
        const auto byte = static_cast<unsigned char>(c);
        lower.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : c);
    }
    std::string key;
    for (const char c : lower) {
        const auto byte = static_cast<unsigned char>(c);
        if (KeptAsIs(byte)) {
            key.push_back(c);
        } else {
            // Room for '%', two hex digits and the NUL: '#' (0x23) becomes %23. '%' is itself
            // escaped, so different lower-case identities keep different keys until one is cut.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            key += escaped;
        }
    }
    if (key.size() > kLongestKey) {
        char hash[18];
        std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(lower)));
        // '~' and 16 hex digits are 17 characters, so the key is cut to 143 and ends at 160. A '~'
        // in an identity is written %7E, so a shortened key never equals a whole one.
        key.resize(kLongestKey - (sizeof hash - 1));
        key += hash;
    }
    return key;
}

class InProcessClaims::Token : public UpdateClaim {
public:
    Token(std::shared_ptr<State> state, std::string key)
        : state_(std::move(state)), key_(std::move(key)) {}
    // The lock is released when the body ends, before state_ is dropped, which may destroy the
    // mutex.
    ~Token() override {
        MutexLock lock(state_->mutex);
        state_->held.erase(key_);
    }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

private:
    std::shared_ptr<State> state_;
    std::string key_;
};

InProcessClaims::InProcessClaims() : state_(std::make_shared<State>()) {}

ClaimResult InProcessClaims::Claim(std::string_view identity) {
    std::string key = ClaimKey(identity);
    {
        MutexLock lock(state_->mutex);
        // insert reports false for a key already held; the empty result then means that another
        // update has the module.
        if (!state_->held.insert(key).second) {
            return {};
        }
    }
    return {std::make_unique<Token>(state_, std::move(key)), {}, {}};
}

}  // namespace verdanthos::link
