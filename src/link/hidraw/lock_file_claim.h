// Update claims on Linux: an advisory lock (flock) on one file per module in a directory
// every user may write. The lock dies with its process, so a crash leaves no claim behind,
// and a file left over from an earlier run means nothing.
#pragma once

#include <string>

#include "link/update_claim.h"

namespace verdanthos::link {

// /run/lock (Debian: tmpfs, sticky, writable by all) when it is there and writable, else /tmp.
std::string DefaultClaimDirectory();

// Claims identity with an exclusive flock on <directory>/verdanthos-update-<key>.lock,
// refused at once when another open file holds it (another process, or another claim in
// this one). The file is made readable by all, and a file another user made is used as
// it is: a read-only open is enough for flock.
ClaimResult ClaimByLockFile(const std::string& directory, const std::string& identity);

}  // namespace verdanthos::link
