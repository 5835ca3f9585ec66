// The command line's own texts (the log's lines are the session's, in update/messages.h).
#pragma once

namespace verdanthos::cli::msg {

inline constexpr const char* kInterruptedAt = "interrupted at ";  // then "37 %"
inline constexpr const char* kInLoaderRunAgain =
    ": the module waits in its loader; run the same command again to finish";
inline constexpr const char* kInterruptedBeforeDownload =
    "interrupted before the download: nothing was written to the module";
inline constexpr const char* kInterruptedInLoader =
    "interrupted before the download: the module waits in its loader; run the same command "
    "again to finish";
inline constexpr const char* kInterruptedDuringRestart =
    "interrupted while the module restarts into its loader; run the same command again to "
    "finish";
// A second interrupt ends the process at once, perhaps in the middle of a record.
inline constexpr const char* kInterruptedAgain =
    "interrupted again: stopped at once; run the same command again to finish the update";
inline constexpr const char* kInterruptedWaiting = "interrupted while waiting for the module";
inline constexpr const char* kNoModuleFound = "no module ";  // then "F0E1:5A01 found"
// Then "1 of 40 records": a module that answered 0x77 before its last record.
inline constexpr const char* kDeclaredComplete = "the module declared the update complete after ";
// When the system refuses what a run needs (then the run ends with kExitNoResources).
inline constexpr const char* kNoThread =
    "the system would not start a thread (too many processes: ulimit -u, or too little "
    "memory); nothing was sent to the module: end other programs or raise the limit, then "
    "run the same command again";
inline constexpr const char* kOutOfMemory =
    "memory ran out (ulimit -v, or the machine's memory is used up): end other programs or "
    "raise the limit, then run the same command again";
inline constexpr const char* kNoInterruptWatch =
    "cannot watch for Ctrl-C and the signals that end a run (the system refused a descriptor "
    "or a thread: ulimit -n, ulimit -u); nothing was sent to the module: raise the limit, then "
    "run the same command again";
inline constexpr const char* kUnexpectedFailure = "the run failed unexpectedly: ";  // then what

}  // namespace verdanthos::cli::msg
