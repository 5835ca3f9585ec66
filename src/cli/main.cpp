#include <iostream>

#include "cli/cli_app.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

// Windows hands a narrow main its arguments in the system's code page, which cannot hold
// every file name: take them in UTF-16 and pass them on in UTF-8, as everywhere else.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> utf8;
    utf8.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
        if (bytes > 0) {
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), bytes, nullptr, nullptr);
        }
        arg.resize(arg.size() - 1);  // the terminator the call wrote
        utf8.push_back(std::move(arg));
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
    return verdanthos::cli::RunCli(argc, argv, std::cout, std::cerr);
}
#endif
