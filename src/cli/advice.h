// After the log has said what happened, the tool's own line on standard error: the cause
// in plain words and what to do next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "update/update_events.h"

namespace verdanthos::cli {

// What the run learnt that the advice can name.
struct AdviceFacts {
    std::string id;           // "F0E1:5A01", the identifiers looked for
    std::string device;       // --device, empty: none
    std::string fileProblem;  // why the update file was refused (DescribeFileProblem)
    std::string node;         // the module's node, when one was found
    double restartSeconds = 0;
    double waitedSeconds = 0;  // --wait waited this long in vain; 0: no wait ran out
    // The status byte the module refused a record with, and that record's number.
    std::optional<std::uint8_t> refusedStatus;
    std::uint32_t refusedRecord = 0;
    // The class and the OS's words of the last failed open, when the module could not be
    // opened.
    std::optional<OpenFailureClass> openFailure;
    std::string openDetail;
    bool moduleLeft = false;   // it left the bus during the download
    bool wrongAnswer = false;  // "enter update" was answered with neither echo
};

// One line for a run that ended with the code; empty for 0 and for an interrupt, whose
// own last line already says what to do.
std::string Advice(int code, const AdviceFacts& facts);

// What a status byte the module refused a record with means.
std::string StatusMeaning(std::uint8_t status);

}  // namespace verdanthos::cli
