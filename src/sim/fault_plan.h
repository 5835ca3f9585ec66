// What the simulated module does wrong, and how slowly, on request.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace verdanthos::sim {

// The module's answer to one attempt at a record (the reply to its last frame).
struct RecordAnswer {
    bool silent = false;      // no reply at all
    std::uint8_t status = 0;  // the status byte when not silent

    static RecordAnswer Silence() { return {true, 0}; }
    static RecordAnswer Status(std::uint8_t s) { return {false, s}; }
};

struct FaultPlan {
    bool silentVersionQuery = false;  // never answer the version query
    bool wrongEcho = false;           // answer "enter update" with an echo nobody expects
    bool startInLoader = false;       // power up in the loader instead of the firmware

    // Scripted answers per record index (0-based, counted by records written to flash),
    // one per attempt, before normal behaviour resumes. A scripted answer other than
    // 0x1A leaves flash untouched; a scripted 0x1A writes the record.
    std::map<std::uint32_t, std::vector<RecordAnswer>> recordAnswers;

    // Data frames (1-based, counted over the loader's life) whose reply is lost after
    // the module has processed the frame.
    std::set<std::uint32_t> silentDataFrames;

    // The data frame (1-based, as above) at whose arrival the module is pulled off the bus
    // for good, unanswered; 0: never.
    std::uint32_t unplugAtDataFrame = 0;

    // Data frames (1-based, as above) whose reply the module sends twice, the copy this long
    // after the first.
    std::map<std::uint32_t, std::chrono::microseconds> duplicateReplies;
    // Data frames (1-based, as above) after whose reply the module sends, this long after
    // it, one report that answers nothing. It reads like a record accepted (status 0x1A):
    // the worst thing to take for a verdict.
    std::map<std::uint32_t, std::chrono::microseconds> unaskedReports;

    std::chrono::microseconds replyDelay{0};                             // every reply
    std::map<std::uint32_t, std::chrono::microseconds> dataFrameDelays;  // extra, per data frame
    std::chrono::milliseconds restartDelay{200};  // from leaving the bus to the loader's arrival
};

}  // namespace verdanthos::sim
