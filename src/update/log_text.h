// Text from outside (a file name) made safe to put in a log line.
#pragma once

#include <string>
#include <string_view>

namespace verdanthos {

// The text with every control character written out: \n, \r and \t by name, the other C0
// controls and DEL as \xNN, the C1 controls as their bytes in \xNN each (U+0080 to U+009F
// in UTF-8, C2 80 to C2 9F, and a byte of 0x80 to 0x9F that is no part of UTF-8: 0x9B is
// CSI to a terminal that reads bytes). A file name may hold a line break, and a line shown
// as it is must not be able to start a line of its own or drive the terminal showing it.
// Everything else, the rest of UTF-8 and stray bytes above 0x9F included, is left as it is.
std::string EscapeControls(std::string_view text);

}  // namespace verdanthos
