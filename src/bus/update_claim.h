// An update's exclusive claim on one module. The device itself stays shared (an idle
// window may keep it open and read); only one update at a time may drive it, from its
// first command to its end, across the restart into the loader. A claim is keyed by the
// module's identity, which survives that restart, and ends when its token is destroyed
// or its process dies.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "base/mutex.h"

namespace verdanthos::link {

// Held while an update runs; destroying it ends the claim.
class UpdateClaim {
public:
    virtual ~UpdateClaim() = default;
};

struct ClaimResult {
    std::unique_ptr<UpdateClaim> claim;  // null: refused
    // Empty when another update holds the module; otherwise why no claim could be made
    // (the backend's words).
    std::string detail;
    // When another update holds it: who, as far as the OS tells ("process 812, user ana");
    // empty when it does not.
    std::string holder;
};

// The name a claim on identity goes by where the OS keeps it (a file name, a kernel
// object's name): lower case, since identities compare without regard to case; every
// byte but ASCII letters, digits, '.', '_' and '-' as %XX; a long one cut short and
// ended with a hash of the whole, so that it still fits a name.
std::string ClaimKey(std::string_view identity);

// Claims that only the users of one object in one process contend for (a simulated
// module lives in its process).
class InProcessClaims {
public:
    InProcessClaims();
    ClaimResult Claim(std::string_view identity);

private:
    struct State {
        Mutex mutex;
        std::set<std::string> held GUARDED_BY(mutex);
    };
    class Token;
    // Shared with the tokens, so that a claim may outlive the bus that gave it.
    std::shared_ptr<State> state_;
};

}  // namespace verdanthos::link
