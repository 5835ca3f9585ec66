// The few operating-system services that code built on every platform needs, behind one
// small interface; one source file per OS implements it (chosen by CMake).
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace verdanthos::platform {

// The local wall-clock time now.
std::tm LocalTimeNow();

// Asks the OS to fire this thread's timed waits as close to their deadline as it can
// (the simulated wire models USB timing in microseconds). Best effort.
void UseFineTimers();

// The stream is a terminal (interactive), not a file or pipe.
bool IsTerminal(std::FILE* stream);

// An OS error code in the OS's own words.
std::string OsErrorText(int code);
// The code means the user lacks the right to open the thing.
bool IsAccessDenied(int code);
// The code an open gives when the user lacks the right (tests and the simulation use it).
int AccessDeniedError();
// The code an open gives for a device that is not there.
int NoSuchDeviceError();

}  // namespace verdanthos::platform
