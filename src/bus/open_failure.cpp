/*
 * Sorts an OS error number into an OpenFailure by asking the platform predicates in turn; a code
 * none of them recognises becomes Failed.
 */
#include "bus/hid_bus.h"
#include "platform/platform.h"

namespace verdanthos::link {

OpenFailure ClassifyOpenError(int osError) {
    if (platform::IsAccessDenied(osError)) {
        return OpenFailure::AccessDenied;
    }
    if (platform::IsNotFound(osError)) {
        return OpenFailure::NotFound;
    }
    if (platform::IsBusy(osError)) {
        return OpenFailure::Busy;
    }
    return OpenFailure::Failed;
}

}  // namespace verdanthos::link
