#include <iostream>

#include "cli/cli_app.h"
#include "cli/output_queue.h"
#include "platform/platform.h"

namespace {

// The log and the tool's words go out through a queue of their own, so that a reader who
// pauses never holds up the update; everything is written before the process ends.
int RunQueued(int argc, char** argv) {
    verdanthos::cli::OutputQueue queue(stdout, stderr);
    const verdanthos::cli::QueuedStandardStreams queued(queue);
    return verdanthos::cli::RunCli(argc, argv, std::cout, std::cerr);
}

}  // namespace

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
    return RunQueued(argc, args.data());
}
#else
int main(int argc, char** argv) {
    verdanthos::platform::KeepStandardStreamsOpen();
    return RunQueued(argc, argv);
}
#endif
