// Update claims on Linux: an advisory lock (flock) on one file per module in a directory
// every user may write. The lock dies with its process, so a crash leaves no claim behind,
// and a file left over from an earlier run means nothing.
#pragma once

#include <string>

#include "bus/update_claim.h"

namespace verdanthos::link {

// The one directory of this system's claims, fixed when the tool is built
// (VERDANTHOS_CLAIM_DIRECTORY, /run/lock by default: Debian's is a sticky tmpfs every user
// may write, and the package makes it when it is missing). The same whoever runs the tool,
// so that two users always meet on one file; a directory this user cannot use is a claim
// refused with its reason, never a claim made elsewhere.
std::string DefaultClaimDirectory();

// Claims identity with an exclusive flock on <directory>/verdanthos-update-<key>.lock,
// refused at once when another open file holds it (another process, or another claim in
// this one), with who holds it where the OS tells. The file is made readable by all, and a
// file another user made is used as it is: a read-only open is enough for flock. Anything
// but a regular file at that path (a link, a FIFO) is no claim, said with its owner.
ClaimResult ClaimByLockFile(const std::string& directory, const std::string& identity);

}  // namespace verdanthos::link
