// --check: reads and checks an update file without a device.
#pragma once

#include <ostream>
#include <string>

namespace verdanthos::cli {

// Says on out how many bytes and records the file holds, or why it is refused; gives the
// exit code.
int CheckUpdateFile(const std::string& path, std::ostream& out);

}  // namespace verdanthos::cli
