// Why an update file is refused, in enough detail to mend it: the log only says that it is.
#pragma once

#include <string>

namespace verdanthos::cli {

// One line naming the file and what is wrong with it ("Verdanthos_x.led: record 2 at
// offset 0x8C: the checksum does not hold ..."); empty when nothing is wrong.
std::string DescribeFileProblem(const std::string& path);

}  // namespace verdanthos::cli
