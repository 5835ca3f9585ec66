// POSIX (Linux) services.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace verdanthos::platform {

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void UseFineTimers() {
#if defined(__linux__)
    // The default 50 us timer slack would add to every modelled frame.
    prctl(PR_SET_TIMERSLACK, 1UL);
#endif
}

bool IsTerminal(std::FILE* stream) {
    return stream != nullptr && isatty(fileno(stream)) == 1;
}

std::string OsErrorText(int code) {
    return std::strerror(code);
}

bool IsAccessDenied(int code) {
    return code == EACCES || code == EPERM;
}

int AccessDeniedError() {
    return EACCES;
}

int NoSuchDeviceError() {
    return ENOENT;
}

}  // namespace verdanthos::platform
