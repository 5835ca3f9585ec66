#include "session/regular_update_files.h"

#include "platform/platform.h"

namespace verdanthos::session {

FileStream RegularUpdateFiles::Open(const std::string& path) {
    // Why it was refused does not matter here: every refusal is the same "no file".
    return FileStream(platform::OpenRegularFile(path).file.release());
}

}  // namespace verdanthos::session
