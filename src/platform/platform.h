// The few operating-system services that code built on every platform needs, behind one
// small interface; one source file per OS implements it (chosen by CMake).
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace verdanthos::platform {

// The local wall-clock time now.
std::tm LocalTimeNow();

// Asks the OS to fire this thread's timed waits as close to their deadline as it can
// (the simulated wire models USB timing in microseconds). Best effort.
void UseFineTimers();

// The stream is a terminal (interactive), not a file or pipe.
bool IsTerminal(std::FILE* stream);

// The width in columns of the terminal the stream writes to, now (it changes when the
// window is resized); 0 when the stream is no terminal or will not say.
int TerminalColumns(std::FILE* stream);

// The stream is a terminal that takes the clear-line sequence ESC[2K (on Windows: a console
// with virtual-terminal processing on, as PrepareConsole asks for).
bool TerminalClearsLines(std::FILE* stream);

// The program's own file, as the OS says it runs (UTF-8); empty when it will not say.
std::string ProgramPath();

// Makes the console take UTF-8 text and, where it can, redraw a line in place (Windows:
// the console's code page and virtual-terminal processing; elsewhere nothing to do).
void PrepareConsole();

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A file opened for reading, or why not.
struct RegularFile {
    FileHandle file;          // null when refused
    int error = 0;            // the OS error when it could not be opened at all
    bool notRegular = false;  // it is there, but a directory, FIFO, device or socket
    bool link = false;        // CreateRegularFile: a symbolic link (or reparse point) is there
    bool exists = false;      // CreateRegularFile: a regular file is there, not to be replaced
};

// Opens the path for reading as bytes when it names a regular file (after symbolic
// links), and only then. The open never waits (a FIFO without a writer) and nothing else
// is read (a device such as /dev/zero never ends).
RegularFile OpenRegularFile(const std::string& path);

// The whole of a regular file (as OpenRegularFile takes it) of at most limit bytes; nothing,
// and error in words that name the path, when it cannot be read or is larger.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit,
                                           std::string& error);

// What CreateRegularFile does with a regular file already at the path.
enum class Existing { Refuse, Replace };

// Opens the path for writing as bytes: a new file made there, or with Existing::Replace a
// regular file there emptied. Never follows a symbolic link at the path (one planted in a
// shared directory would have another user's file truncated), and refuses a FIFO, device
// or directory without waiting and without writing to it.
RegularFile CreateRegularFile(const std::string& path, Existing existing);

// Opens the null device on any of standard input, output and error that the program was
// started without, so that a file or pipe it opens later never takes their place (log lines
// written into a recording, a progress line into the interrupt's pipe). First thing in main.
void KeepStandardStreamsOpen();

// An OS error code in the OS's own words.
std::string OsErrorText(int code);
// The code means the user lacks the right to open the thing.
bool IsAccessDenied(int code);
// The code means the thing is not there (any more).
bool IsNotFound(int code);
// The code means another holder keeps the thing from being opened now.
bool IsBusy(int code);
// The C library's last error (after a failed fwrite or fflush, say) in its own words.
std::string LastLibraryErrorText();
// The code an open gives when the user lacks the right (tests and the simulation use it).
int AccessDeniedError();
// The code an open gives for a device that is not there.
int NoSuchDeviceError();

}  // namespace verdanthos::platform
