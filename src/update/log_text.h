// Text from outside (a file name) made safe to put in a log line.
#pragma once

#include <string>
#include <string_view>

namespace verdanthos {

// The text with every C0 control character and DEL written out: \n, \r and \t by name,
// the others as \xNN. A file name may hold a line break, and a log line shown as it is
// must not be able to start a line of its own or drive the terminal showing it.
// Everything else, UTF-8 included, is left as it is.
std::string EscapeControls(std::string_view text);

}  // namespace verdanthos
