// The update core's file opener as the session gives it, for the tests below the session.
#pragma once

#include "platform/platform.h"
#include "update/ports.h"

namespace verdanthos::test {

class RegularFiles : public UpdateFileOpener {
public:
    FileStream Open(const std::string& path) override {
        return FileStream(platform::OpenRegularFile(path).file.release());
    }
};

}  // namespace verdanthos::test
