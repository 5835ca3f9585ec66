// What an update run tells its user, whatever the form (text for people, JSON lines).
// Calls may come from the session's threads and the main thread; an output keeps its
// own order.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session/session.h"

namespace verdanthos::cli {

// How one module's run ended.
struct RunResult {
    std::string outcome;  // a word: "completed", "no-device", "interrupted", ...
    int exitCode = 0;
    std::chrono::duration<double> duration{};
    // What the module answered to the version query before the update, and in its loader.
    std::optional<std::string> version;
    std::optional<std::string> loaderVersion;
    std::string reason{};  // the cause, a stable snake_case word (RunReason)
    std::string detail{};  // the advice line, empty for none
    // Where they apply: the record the end is about, its offset and the status byte.
    std::optional<std::uint32_t> record{};
    std::optional<std::uint32_t> offset{};
    std::optional<std::uint8_t> status{};
    std::string node{};  // the module's, once one matched
    std::string identity{};
    std::string serial{};
    std::string file{};  // the update file, as given
};

class RunOutput {
public:
    virtual ~RunOutput() = default;
    // A line of the session's log.
    virtual void Log(const session::LogEvent& event) = 0;
    // The bar's calls.
    virtual void Progress(const session::ProgressEvent& event) = 0;
    // What the module has acknowledged, after each accepted record.
    virtual void Advance(const ProgressReport& /*report*/) {}
    virtual void Stage(UpdateStage stage) = 0;
    virtual void Record(const RecordAttempt& record) = 0;
    // What the window shows in a box.
    virtual void Message(std::string_view text) = 0;
    // The module's answer to the version query: first its firmware's, then its loader's.
    virtual void Version(std::string_view /*text*/, bool /*loader*/) {}
    // A line the command line says itself, after the log.
    virtual void Note(std::string_view text) = 0;
    // A closing line for people only: JSON's result already says it.
    virtual void Closing(std::string_view text) { Note(text); }
    // The run is over: nothing more is drawn after the result.
    virtual void Finish(const RunResult& result) = 0;
};

}  // namespace verdanthos::cli
