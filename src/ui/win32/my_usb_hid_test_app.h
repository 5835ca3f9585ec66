// The application object: reads the command line, builds the bus and runs the dialog
// modally; the program ends when the dialog does.
#pragma once

#include <string>
#include <vector>

namespace verdanthos::ui {

class CMyUsbHidTestApp {
public:
    // args: the whole command line, program name first, UTF-8. Gives the exit code: 0
    // when the dialog ran (its result is not used) or help or the version was shown, 2 for
    // a command line it cannot use or a bus it cannot build. A FILE on the command line
    // is chosen as Open would choose it. A thread or memory the system refuses is said
    // (standard error, else a box) and gives 11.
    int InitInstance(const std::vector<std::string>& args);
};

}  // namespace verdanthos::ui
