/*
 * Turns a run's exit code and what the run learnt into one line for the user: what went wrong and
 * what to do next. Advice first escapes the outside strings in its own copy of the facts, then
 * picks the text by code and tests the more specific facts before the general ones. Several codes
 * share one path for a module that could not be opened, where the failure class picks the words.
 * Nothing is kept between calls, though on systems other than Windows the permission text also
 * depends on whether a udev rule is installed.
 */
#include "cli/advice.h"

#include <sstream>

#include "bus/udev_rule.h"
#include "cli/exit_codes.h"
#include "update/log_format.h"
#include "update/log_text.h"
#include "update/report_frame.h"

namespace verdanthos::cli {
namespace {

// Gives a phrase that can start a sentence or stand inside one. It escapes nothing itself, so
// callers pass the copy Advice has already cleaned.
std::string Module(const AdviceFacts& facts) {
    return facts.device.empty() ? "the module" : "module " + facts.device;
}

// Busy, Gone and Other return early. Any other class ends in the access text at the bottom, and so
// does an empty openFailure, since an empty optional equals none of the three.
std::string CannotOpen(const AdviceFacts& facts) {
    const std::string node = facts.node.empty() ? std::string("the module's node") : facts.node;
    // The leading space and parentheses belong to the detail, so an empty one leaves no gap: "NODE
    // is busy (DETAIL): another program" becomes "NODE is busy: another program".
    const std::string why =
        facts.openDetail.empty() ? std::string() : " (" + facts.openDetail + ")";
    if (facts.openFailure == OpenFailureClass::Busy) {
        return node + " is busy" + why +
               ": another program holds the module; close it, or wait for it, then run again";
    }
    if (facts.openFailure == OpenFailureClass::Gone) {
        return node + " went away as it was opened" + why +
               ": plug the module in again, then run again";
    }
    if (facts.openFailure == OpenFailureClass::Other) {
        return "cannot open " + node + why +
               ": unplug the module and plug it in again (another port or cable if it "
               "repeats), then run again";
    }
#ifdef _WIN32
    return "cannot open " + node +
           ": another program holds the module (its vendor's tool, a MIDI program); close it, "
           "or unplug the module and plug it in again, then run again";
#else
    // Looked up at the time of the call, because the remedy differs: an empty result means the
    // rule must be installed first, otherwise its text is named and udev has to reload it.
    const std::string rule = link::InstalledUdevRule();
    const std::string what =
        rule.empty() ? std::string(": install the udev rule ") + link::kUdevRuleName +
                           ", then unplug the module and plug it in again"
                     : ": the udev rule " + rule +
                           " is installed; run `sudo udevadm control --reload`, then unplug the "
                           "module and plug it in again";
    // Tests facts.node again instead of using node, which may hold the words "the module's node";
    // inside a getfacl command those would be no usable argument.
    return "permission denied on " + node + what + "; `getfacl " +
           (facts.node.empty() ? std::string("/dev/hidrawN") : facts.node) +
           "` should name your user (without a seat: the group rule, and `id` should show "
           "plugdev)";
#endif
}

}  // namespace

std::string StatusMeaning(std::uint8_t status) {
    const StatusRow* row = StatusRowOf(status);
    return row != nullptr ? std::string(row->meaning) : "a status this tool does not know";
}

std::string Advice(int code, const AdviceFacts& given) {
    // What came from outside (a name typed, a node the system gave) shown by the one rule
    // for outside text, whichever line it lands in.
    AdviceFacts facts = given;
    // From here on the text must be built from facts, not given, or control characters would reach
    // the terminal.
    facts.device = EscapeControls(given.device);
    facts.node = EscapeControls(given.node);
    facts.openDetail = EscapeControls(given.openDetail);
    switch (code) {
        case kExitUsage:
            return "see verdanthos-update-cli --help for the options and examples";
        case kExitFileRefused:
            return facts.fileProblem.empty() ? "the update file was refused; --check FILE says why"
                                             : facts.fileProblem;
        case kExitNoDevice:
            // Comes first because a failed open means a module was found, so "no module" would
            // mislead.
            if (facts.openFailure) {
                return CannotOpen(facts);
            }
            if (facts.waitedSeconds > 0) {
                // The wait that ran out, not a suggested one: it was given and it was short.
                std::ostringstream within;
                // A stream prints 30.0 as "30" and 2.5 as "2.5", where std::to_string would give
                // "30.000000".
                within << " appeared within " << facts.waitedSeconds << " s";
                return (facts.device.empty() ? "no module " + facts.id
                                             : "no module named " + facts.device) +
                       within.str() +
                       ": plug it in and switch it on, then run again (a longer --wait gives it "
                       "longer); --list shows what is attached";
            }
            if (!facts.device.empty()) {
                return "no module named " + facts.device + "; --list shows the modules " +
                       facts.id + " attached, by identity, node and serial";
            }
            return "no module " + facts.id +
                   " found: plug it in and switch it on, then run again; --list shows what "
                   "is attached, --wait 30 waits for it";
        case kExitNoResponse:
            if (facts.openFailure) {
                return CannotOpen(facts);
            }
            if (facts.moduleLeft) {
                return Module(facts) +
                       " left the bus during the download: plug it in again (it waits in its "
                       "loader), then run the same command again";
            }
            return Module(facts) +
                   " did not answer: check the cable and its power; it may be waiting in its "
                   "loader, so run the same command again";
        case kExitRefused:
            // Tests that a status is present, not its value, so a status byte of 0 still counts as
            // a refused record.
            if (facts.refusedStatus) {
                // substr(2) drops the first two characters of the formatted number before "0x"
                // goes in front. It throws std::out_of_range on fewer than two, so this depends on
                // the width FormatNumber gives.
                return Module(facts) + " refused record " + std::to_string(facts.refusedRecord) +
                       " with status 0x" + FormatNumber(*facts.refusedStatus, 16).substr(2) + " (" +
                       StatusMeaning(*facts.refusedStatus) +
                       ") though the file passed every check; run the same command again, and "
                       "if it repeats the module needs service";
            }
            return Module(facts) +
                   " would not enter its update mode: unplug it and plug it in again, then run "
                   "again";
        // The braces are needed: without them the later case labels would jump past the
        // initialisation of text, which does not compile.
        case kExitNoRestart: {
            std::string text = Module(facts) + " did not come back in its loader";
            if (facts.restartSeconds > 0) {
                std::ostringstream within;
                within << " within " << facts.restartSeconds << " s";
                text += within.str();
            }
            return text +
                   ": unplug it and plug it in again, then run the same command again "
                   "(--restart-timeout gives it longer)";
        }
        case kExitCannotOpen:
            return CannotOpen(facts);
        case kExitDiverged:
            return "the run no longer matches its recording, so the replay cannot go on; "
                   "record a new one with --record";
        case kExitBusy:
            if (facts.openFailure) {
                return CannotOpen(facts);
            }
            return "another update holds the module: let it finish, then run again";
        case kExitClaimFailed:
            return "no claim on " + Module(facts) +
                   " could be made, so nothing was sent to it (the log line above says why): "
                   "remove what stands in the claim's place, or have the administrator mend "
                   "the claim directory, then run again";
        // A new exit code without a case here gives an empty string, and UpdateAllModules then
        // prints no advice line for it.
        default:
            return {};
    }
}

}  // namespace verdanthos::cli
