/*
 * Lays out the command line's help for a given terminal width, and finds the known name closest to
 * a mistyped one. HelpGroups holds the options as data; HelpText walks them, the exit code table
 * and the examples, and passes each text through AddRow or AddWrapped, which both rely on Wrap for
 * line breaks. Widths and columns count bytes from the left edge, starting at 0. The layout keeps
 * no state between calls.
 */
#include "cli/help_text.h"

#include <algorithm>

#include "cli/exit_codes.h"

namespace verdanthos::cli {
namespace {

// Narrower terminals are treated as this wide, which leaves the descriptions at column 8 a room of
// 32.
constexpr std::size_t kMinWidth = 40;
constexpr std::size_t kNameColumn = 2;
constexpr std::size_t kTextColumn = 28;  // where option descriptions start on a wide terminal

constexpr const char* kProgram = "verdanthos-update-cli";

// A command line and what it achieves, printed one below the other at the end of the help.
struct Example {
    const char* command;
    const char* what;
};

const Example kExamples[] = {
    {"verdanthos-update-cli Verdanthos_v2.led", "update the module on USB"},
    {"verdanthos-update-cli --check Verdanthos_v2.led", "check a file without a module"},
    {"verdanthos-update-cli --list", "show the modules attached, with their versions"},
    {"verdanthos-update-cli --wait 30 --json Verdanthos_v2.led > run.jsonl",
     "wait for the module, then update it and keep a JSON log"},
    {"verdanthos-update-cli --all Verdanthos_v2.led", "update every module attached, at once"},
    {"verdanthos-update-cli --station --report units.jsonl Verdanthos_v2.led",
     "update each module as it is plugged in, and keep a record of every unit"},
    {"verdanthos-update-cli --simulate Verdanthos_v2.led", "try it all without hardware"},
};

// Writes the first line's indent itself, because Wrap indents only the lines after a break;
// passing indent twice tells it where that first line already stands.
void AddWrapped(std::string& out, std::string_view text, std::size_t width, std::size_t indent) {
    out += std::string(indent, ' ') + Wrap(text, width, indent, indent) + "\n";
}

// A row of two columns: the left one, then the right one wrapped beside it, or below it
// when the left one leaves no room.
void AddRow(std::string& out, const std::string& left, std::string_view right, std::size_t width,
            std::size_t column) {
    out += left;
    // Asks for at least two spaces between the columns. With column 28, "  --wait SECONDS" is 16
    // long and gets 12 spaces, while "  --restart-timeout SECONDS" is 27 long, 27 + 2 exceeds 28,
    // and its description starts on the next line.
    if (left.size() + 2 <= column) {
        out += std::string(column - left.size(), ' ');
    } else {
        out += "\n" + std::string(column, ' ');
    }
    out += Wrap(right, width, column, column) + "\n";
}

}  // namespace

// Each option gives its names, the placeholder for its value and its description; an empty
// placeholder marks an option that takes none. The defaults come in as text and are copied into
// the descriptions. Groups and options are printed in the order given here.
std::vector<HelpGroup> HelpGroups(std::string_view defaultVid, std::string_view defaultPid) {
    return {
        {"Update",
         {{"FILE", "", "the update file (.led); its name begins with Verdanthos, in any case"},
          {"--check", "FILE", "check an update file without a module, then exit"},
          {"--wait", "SECONDS",
           "wait up to this long for the module to appear (update, --list); 0, the default, "
           "does not wait"},
          {"--restart-timeout", "SECONDS",
           "how long the module may take to come back in its loader after it restarts "
           "(default 30; the download after it is not counted)"}}},
        {"Devices",
         {{"--list", "",
           "list the matching modules (identity, node, serial, access, version), then exit"},
          {"--device", "NAME",
           "update or list only this module, named by its identity, its node or serial:SERIAL "
           "(as --list shows them)"},
          {"--all", "", "update every attached module at once"},
          {"--vid", "HEX",
           "vendor ID, 1 to 4 hex digits, 0x allowed (default " + std::string(defaultVid) + ")"},
          {"--pid", "HEX",
           "product ID, 1 to 4 hex digits, 0x allowed (default " + std::string(defaultPid) + ")"}}},
        {"Station",
         {{"--station", "",
           "update every matching module as it is plugged in, once per plug, several at once, "
           "until Ctrl-C (again: interrupt the updates under way)"},
          {"--report", "FILE",
           "with --station: append one JSON line per finished update to FILE (the unit's "
           "identity, serial, versions, outcome, duration, the file's SHA-256)"},
          {"--once-per-serial", "",
           "with --station: skip a module whose serial this station has updated already"}}},
        {"Simulation",
         {{"--simulate", "", "use the built-in simulated module instead of hardware"},
          {"--scenario", "FILE",
           "with --simulate: a JSON file of faults and timing; once for every module, or once "
           "per module in port order"},
          {"--modules", "N",
           "with --simulate: this many modules (1 to 8, default 1), each on a port"},
          {"--record", "FILE",
           "write every report exchanged, and every arrival and removal, to FILE as JSON lines "
           "(for a bug report)"},
          {"--record-overwrite", "",
           "let --record replace a file of that name (without it, a file there is refused; a "
           "link, FIFO or device always is)"},
          {"--replay", "FILE", "with --simulate: a module that answers as a --record FILE says"}}},
        {"Output",
         {{"--json", "",
           "JSON on standard output: one object per line for an update, per module for --list, "
           "per file for --check; the text for people goes to standard error"},
          {"-v, --verbose", "",
           "also the module's version and each record: number, offset, size, attempt, status"},
          {"-q, --quiet", "", "say only the last line of the update"},
          {"-h, --help", "", "show this help, then exit"},
          {"--version", "", "show the program's version, then exit"}}},
    };
}

// Breaks greedily at spaces: a word goes on the current line if it fits with the space before it,
// else on a new one. first is the column where the caller has already put the cursor, indent the
// one where later lines start. Wrap("aa bb cc", 5, 2, 0) puts "aa bb" on the first line, since 2 +
// 1 + 2 is not over 5, and "cc" on a second one behind two spaces.
std::string Wrap(std::string_view text, std::size_t width, std::size_t indent, std::size_t first) {
    std::string out;
    std::size_t used = first;
    bool lineEmpty = true;
    std::size_t at = 0;
    while (at < text.size()) {
        // Skips a whole run of spaces, so several in a row come out as one and those at either end
        // vanish.
        const std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view word = text.substr(start, end - start);
        // An empty line is never broken again, so a word longer than the width stands whole on a
        // line and runs over it rather than being cut.
        if (!lineEmpty && used + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            used = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++used;
        }
        out += word;
        used += word.size();
        lineEmpty = false;
        at = end;
    }
    return out;
}

// Width is raised to the minimum first, so that everything below can count on it. The result ends
// with a newline, ready to print.
std::string HelpText(std::size_t width, std::string_view defaultVid, std::string_view defaultPid) {
    width = std::max(width, kMinWidth);
    // On a narrow terminal the descriptions go below their option, indented a little.
    const bool narrow = width < 64;
    // Column 8 is too near for nearly all options, so AddRow puts their descriptions below; only a
    // left part of up to 6 characters, such as "  FILE", still shares its line.
    const std::size_t column = narrow ? 8 : kTextColumn;
    std::string out;
    const std::string program = kProgram;
    const char* const forms[] = {" [OPTIONS] FILE", " --list [OPTIONS]", " --check FILE"};
    // "Usage: " and the blanks that replace it are both 7 wide, hence first = 7; a form that wraps
    // continues at 11, four further in. Comparing pointers is enough to spot the first form, as
    // form is read from the same array.
    for (const char* form : forms) {
        out +=
            (form == forms[0] ? "Usage: " : "       ") + Wrap(program + form, width, 11, 7) + "\n";
    }
    out += "\n";
    AddWrapped(out, kHelpDescription, width, 0);
    AddWrapped(out,
               "Checks the whole file first, then asks the module to enter update mode, follows "
               "it through its restart into its loader and sends the firmware record by record. "
               "The log goes to standard output; progress, errors and what to do after a failure "
               "go to standard error.",
               width, 0);
    // "Options:" and then the groups under it, so that help2man makes them subsections.
    out += "\nOptions:";
    for (const HelpGroup& group : HelpGroups(defaultVid, defaultPid)) {
        // The leading line break ends the "Options:" line before the first group, and makes a
        // blank line before each later one, whose predecessor already ended its last row.
        out += "\n" + std::string(group.title) + ":\n";
        for (const HelpOption& option : group.options) {
            std::string left = std::string(kNameColumn, ' ') + option.names;
            if (*option.value != '\0') {
                left += std::string(" ") + option.value;
            }
            AddRow(out, left, option.description, width, column);
        }
    }
    out += "\nExit status:\n";
    // Column 7 is just enough for the longest code: "  130" is 5 long and 5 + 2 = 7, so every
    // explanation stays beside its number.
    for (const ExitCodeRow& exit : ExitCodeTable()) {
        std::string left = "  " + std::to_string(exit.code);
        AddRow(out, left, exit.help, width, 7);
    }
    out += "\nExamples:\n";
    for (const Example& example : kExamples) {
        AddWrapped(out, example.command, width, 2);
        AddWrapped(out, example.what, width, 6);
    }
    return out;
}

// Measures the unknown name against each known one and returns the closest, or an empty string
// when none is close enough. With "--lsit" and a known "--list", the swapped letters cost 1, the
// limit for 6 characters is 2, and "--list" is returned.
std::string NearestName(std::string_view unknown, const std::vector<std::string>& known) {
    std::string best;
    std::size_t bestDistance = std::string::npos;
    for (const std::string& name : known) {
        // Edit distance where two letters swapped count as one slip, as typing makes them.
        const std::size_t rows = unknown.size() + 1;
        const std::size_t cols = name.size() + 1;
        // One flat table, row by row: at(i, j) is the cost of turning the first i characters of
        // unknown into the first j of name.
        std::vector<std::size_t> d(rows * cols);
        const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& {
            return d[i * cols + j];
        };
        // Against an empty prefix, each character costs one deletion, or one insertion in the
        // first row; the steps below build on these edges.
        for (std::size_t i = 0; i < rows; ++i) {
            at(i, 0) = i;
        }
        for (std::size_t j = 0; j < cols; ++j) {
            at(0, j) = j;
        }
        for (std::size_t i = 1; i < rows; ++i) {
            for (std::size_t j = 1; j < cols; ++j) {
                const std::size_t cost = unknown[i - 1] == name[j - 1] ? 0 : 1;
                // The cheapest of dropping a character, adding one, or keeping or replacing one; a
                // match costs nothing on the diagonal.
                at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
                // Needs two characters on both sides, which also keeps the i - 2 and j - 2 below
                // within the table. Without this step a swap would count as two replacements.
                if (i > 1 && j > 1 && unknown[i - 1] == name[j - 2] &&
                    unknown[i - 2] == name[j - 1]) {
                    at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
                }
            }
        }
        // Strictly less, so among equally close names the first in known wins.
        if (at(rows - 1, cols - 1) < bestDistance) {
            bestDistance = at(rows - 1, cols - 1);
            best = name;
        }
    }
    // A slip is a few letters, never most of the word.
    const std::size_t allowed =
        std::max<std::size_t>(1, std::min<std::size_t>(3, unknown.size() / 3));
    // The limit is a third of the length typed, held between 1 and 3: 5 characters allow 1, 12
    // allow 3 rather than 4. With no known names the distance is still npos, and the result is
    // empty.
    return bestDistance <= allowed ? best : std::string();
}

}  // namespace verdanthos::cli
