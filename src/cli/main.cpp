#include <iostream>

#include "cli/cli_app.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "platform/wide_text.h"

// Windows hands a narrow main its arguments in the system's code page, which cannot hold
// every file name: take them in UTF-16 and pass them on in UTF-8, as everywhere else.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> utf8;
    utf8.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        utf8.push_back(verdanthos::platform::ToUtf8(argv[i]));
    }
    std::vector<char*> args;
    for (std::string& arg : utf8) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    return verdanthos::cli::RunCli(argc, args.data(), std::cout, std::cerr);
}
#else
int main(int argc, char** argv) {
    verdanthos::platform::KeepStandardStreamsOpen();
    return verdanthos::cli::RunCli(argc, argv, std::cout, std::cerr);
}
#endif
