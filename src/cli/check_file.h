// --check: reads and checks an update file without a device.
#pragma once

#include <ostream>
#include <string>

namespace verdanthos::cli {

// Says on out how many bytes and records the file holds, or the log's word for why it is
// refused (json: one object with the verdict and the reason instead); gives the exit code.
int CheckUpdateFile(const std::string& path, bool json, std::ostream& out);

// True when the file at path reads, decodes and passes every check, as an update takes it.
bool UpdateFileDecodes(const std::string& path);

}  // namespace verdanthos::cli
