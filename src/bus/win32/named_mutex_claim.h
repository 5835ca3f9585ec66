// Update claims on Windows: a named mutex per module in the Global\ namespace, so that
// updaters in every logon session (another user, a remote desktop, a service) meet on
// one name; Local\ would reach only the session it was made in. The claim is the
// object's existence, not its ownership: it lives while a handle to it is open, whichever
// thread closes it, and goes with the process that held it.
#pragma once

#include <string>

#include "bus/update_claim.h"
#include "platform/win32_headers.h"

namespace verdanthos::link {

// The object's name for identity.
std::wstring ClaimMutexName(const std::string& identity);

// How the object is made (tests answer as another user's object would).
using CreateMutexCall = decltype(&::CreateMutexW);

// Refused when the object exists already (another update holds the module), also when it
// is another user's and ours may not open it.
ClaimResult ClaimByNamedMutex(const std::string& identity,
                              CreateMutexCall createMutex = &::CreateMutexW);

}  // namespace verdanthos::link
