// The update core's file opener on this OS: regular files only, opened without waiting.
#pragma once

#include "update/ports.h"

namespace verdanthos::session {

class RegularUpdateFiles : public UpdateFileOpener {
public:
    FileStream Open(const std::string& path) override;
};

}  // namespace verdanthos::session
