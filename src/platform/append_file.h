// A file that lines are only ever added to, each one on the disk before the call returns:
// a station's record of every unit, of which a crash or a power cut loses at most the line
// being written.
#pragma once

#include <string>

#include "platform/platform.h"

namespace verdanthos::platform {

struct AppendFile {
    FileHandle file;          // null when refused
    int error = 0;            // the OS error when it could not be opened at all
    bool notRegular = false;  // it is there, but a directory, FIFO, device or socket
    bool link = false;        // it is a symbolic link (or another reparse point): not followed
};

// Opens the path for appending when it names a regular file or nothing yet (then it is made,
// readable by all, writable by its owner as the umask allows); a link is not followed, and
// anything but a regular file is refused without waiting and without being written to.
AppendFile OpenAppendFile(const std::string& path);

// Writes the line (its line break included) at the end of the file and waits until it is on
// the disk. False, with the error in the OS's words in error, when either failed.
bool AppendDurably(std::FILE* file, const std::string& line, std::string& error);

}  // namespace verdanthos::platform
