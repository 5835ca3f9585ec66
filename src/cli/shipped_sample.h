// The sample update file that comes with the program, for the words that tell a new user
// how to try it: where an install put it, or the source tree's when run from a build.
#pragma once

#include <string>

namespace verdanthos::cli {

// The sample's path (UTF-8), the first of these that is a file: beside the program (the
// Windows installer's folder), in the documents of the install the program runs from, in
// the source tree it was built from. Empty when there is none.
std::string ShippedSample();

// The sample's path as one argument of a command line: quoted when it holds a space.
std::string ShellWord(const std::string& path);

}  // namespace verdanthos::cli
