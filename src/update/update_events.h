// What the update core says as it happens, typed: one observer hears every fact once, and
// front-ends read these rather than rebuild them from log texts, reports or flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "update/report_frame.h"
#include "update/update_file.h"

namespace verdanthos {

// How an attempt ended, for front-ends that report more than the log (exit codes).
enum class UpdateOutcome {
    NoFileChosen,
    FileRefused,  // cannot open, wrong name or a bad record
    NoDevice,
    NoResponse,       // no answer to the version query or to "enter update"
    OpenRefused,      // the answer to "enter update" was neither expected echo
    AwaitingRestart,  // the firmware restarts into its loader; a scan resumes the update
    Completed,        // every record accepted
    DeviceCompleted,  // the device declared the update complete (0x77)
    Rejected,         // too many rejections in a row
    NotResponding,    // too many silences in a row, or the device left
    Interrupted,      // a stop was asked for: the attempt ended between two records
    Busy,             // another update holds the module: nothing was sent
    ClaimFailed,      // no claim on the module could be made: nothing was sent
};

// Where an update stands, for front-ends that show more than the log.
enum class UpdateStage {
    Scanning,         // the attempt looks for the device itself
    AwaitingRestart,  // the firmware restarts into its loader
    Resuming,         // the loader arrived: the attempt starts again (told by the session)
    Downloading,      // the records go out
    Handshake,        // the version query and "enter update" go out
    Finished,         // the attempt is over; its end follows
};

// One line of the log, as the core gave it.
struct LogLine {
    std::string text;
    bool withTime = true;   // the line ends in " (HH:MM:SS)"
    bool lineBreak = true;  // then a line break
};

// The download's progress after a record was accepted (or at its start): the percent the
// bar shows, and what the module has acknowledged of the whole image.
struct ProgressReport {
    int percent = 0;
    std::uint32_t records = 0;  // accepted so far
    std::uint32_t recordsTotal = 0;
    std::uint32_t bytes = 0;  // accepted so far
    std::uint32_t bytesTotal = 0;
};

// One record's exchange as it ended.
struct RecordAttempt {
    std::uint32_t number = 0;  // 1 for the image's first record
    std::uint32_t offset = 0;  // where it starts in the image
    std::uint32_t size = 0;    // its bytes, length and checksum included
    int attempt = 1;           // 1 for its first sending
    bool answered = false;     // a reply in step carried a verdict
    std::uint8_t status = 0;   // the verdict, when answered
};

// The module's answer to the version query: its text, and whether its loader gave it
// (an update resumed after the restart, or a module that named itself a loader).
struct VersionAnswer {
    std::string text;
    bool fromLoader = false;
};

// The scan took this interface for the module: what names it.
struct ModuleMatched {
    std::string identity;
    std::string node;
    std::string serial;  // empty: none
};

// Why a matching module could not be opened, by class.
enum class OpenFailureClass {
    Permission,  // the user may not open it
    Busy,        // another holder keeps it for now
    Gone,        // it is not there any more
    Other,       // an I/O error or anything else; the detail says what
};

struct OpenFailed {
    OpenFailureClass kind = OpenFailureClass::Other;
    std::string detail;  // the OS's words
    std::string hint;    // the backend's advice, if it has any
    std::string node;    // what was opened
};

// Why an attempt ended as it did.
enum class EndCause {
    None,  // completed, or nothing more to say
    NoFileChosen,
    FileMissing,  // cannot be opened or is no regular file
    FileMisnamed,
    RecordBad,  // the text or a record's check refused the file
    NoModule,
    Busy,             // another update holds the module
    ClaimFailed,      // no claim could be made (something in the claim's way; the log says)
    NoAnswer,         // silence to the version query or to "enter update"
    WrongAnswer,      // "enter update" was answered with neither expected echo
    AwaitingRestart,  // sent into its loader; the session resumes
    RecordRefused,    // the module refused one record too often
    Silence,          // records went unanswered too often
    ModuleLeft,       // the module left the bus during the download
    Interrupted,
    DeviceCompleted,  // the module answered 0x77 ("update complete")
};

struct UpdateEnd {
    UpdateOutcome outcome = UpdateOutcome::NoResponse;
    EndCause cause = EndCause::None;
    // The record the end is about (refused, unanswered, the one 0x77 answered), 1-based;
    // 0 for none.
    std::uint32_t record = 0;
    std::uint32_t offset = 0;
    std::optional<std::uint8_t> status;  // the refusal's status byte
    std::vector<std::uint8_t> echo;      // WrongAnswer: the bytes that came back
    LoadOutcome fileProblem = LoadOutcome::Ok;
    std::uint32_t recordsDone = 0;  // accepted before the end
    std::uint32_t recordsTotal = 0;
};

// An end with nothing more to say than its outcome and cause.
inline UpdateEnd EndOf(UpdateOutcome outcome, EndCause cause) {
    UpdateEnd end;
    end.outcome = outcome;
    end.cause = cause;
    return end;
}

using UpdateEvent = std::variant<LogLine, ProgressReport, UpdateStage, RecordAttempt, VersionAnswer,
                                 ModuleMatched, OpenFailed, UpdateEnd>;

// Hears every event of the core, one call at a time, in the order they happened.
class UpdateObserver {
public:
    virtual ~UpdateObserver() = default;
    virtual void OnEvent(const UpdateEvent& event) = 0;
};

// The version text in an answer to the version query: the printable characters after the
// echoed command bytes, up to the first other byte; empty when there are none.
std::string VersionText(const Report& answer, std::uint32_t count);

// Whether a version text names the module's loader (its loader calls itself "..._BL...",
// its firmware "..._V..."): the only word on the mode a module gives without being asked
// to enter update mode.
bool NamesLoader(std::string_view version);

}  // namespace verdanthos
