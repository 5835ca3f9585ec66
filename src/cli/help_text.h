// --help, written for people: grouped options, examples, the exit codes once, all wrapped
// to the terminal's width; and the "did you mean" for a mistyped option.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace verdanthos::cli {

inline constexpr const char* kHelpDescription =
    "Writes new firmware into the Verdanthos USB MIDI sound module.";

// The width --help wraps to when standard output is no terminal.
inline constexpr std::size_t kDefaultHelpWidth = 80;

// One option as --help shows it.
struct HelpOption {
    const char* names;        // "-v, --verbose"
    const char* value;        // "SECONDS", or "" for a flag
    std::string description;  // one paragraph, wrapped when shown
};

struct HelpGroup {
    const char* title;  // "Update"
    std::vector<HelpOption> options;
};

// The groups of options, in the order --help shows them; the defaults are the build's
// identifiers.
std::vector<HelpGroup> HelpGroups(std::string_view defaultVid, std::string_view defaultPid);

// The whole text of --help, no line wider than width (at least 40 columns are used).
std::string HelpText(std::size_t width, std::string_view defaultVid, std::string_view defaultPid);

// The text wrapped to width: the first line starts after `first` columns already used,
// every later line with `indent` spaces. Words longer than a line stand alone.
std::string Wrap(std::string_view text, std::size_t width, std::size_t indent, std::size_t first);

// The known name nearest to the unknown one, when it is near enough to be a slip of the
// hand ("--lsit" -> "--list"); empty otherwise.
std::string NearestName(std::string_view unknown, const std::vector<std::string>& known);

}  // namespace verdanthos::cli
