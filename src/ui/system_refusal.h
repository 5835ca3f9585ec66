// What the window programs say when the system refuses what they need (a thread, memory)
// or something fails that has no words of its own: a line instead of an uncaught
// exception, and the exit code the command line gives for it.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <system_error>

namespace verdanthos::ui {

inline constexpr int kExitNoResources = 11;  // as the command line's
inline constexpr int kExitFailed = 1;

struct SystemRefusal {
    std::string text;
    int exitCode;
};

// Called inside a catch block: the exception under way, in words.
inline SystemRefusal DescribeCurrentException() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return {"memory ran out: end other programs, then start again", kExitNoResources};
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::resource_unavailable_try_again ||
            e.code() == std::errc::not_enough_memory) {
            return {
                "the system would not start a thread (too many processes, or too little "
                "memory); nothing was sent to the module: end other programs, then start "
                "again",
                kExitNoResources};
        }
        return {std::string("failed unexpectedly: ") + e.what(), kExitFailed};
    } catch (const std::exception& e) {
        return {std::string("failed unexpectedly: ") + e.what(), kExitFailed};
    } catch (...) {
        return {"failed unexpectedly", kExitFailed};
    }
}

}  // namespace verdanthos::ui
