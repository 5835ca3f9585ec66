/*
 * Turns scenario text into a Scenario, or into one error message that carries a line number where
 * one can be found. The text is parsed under a nesting limit, its top-level keys are checked
 * against a fixed list, and then three readers fill in the faults, the timing and the plug steps.
 * A key that is absent leaves the default of its field. The readers refuse a value by throwing
 * FieldError, and ParseScenario turns that and the JSON library's exceptions into text, so its
 * caller sees only nullopt and error.
 */
#include "sim/scenario.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/platform.h"
#include "sim/scenario_fields.h"

namespace verdanthos::sim {
namespace {

using nlohmann::json;
using namespace fields;

constexpr std::uint64_t kMaxFrame = std::numeric_limits<std::uint32_t>::max();

// The document, refused as soon as it nests deeper than any scenario does: a million
// '[' would otherwise be built and then walked (copied, compared) by recursion.
json ParseNested(const std::string& text) {
    // The parser calls this while it reads, so the throw ends the parse on the way down, before
    // the deeper containers exist. Returning true keeps the value; false would silently drop it
    // from the document.
    const json::parser_callback_t limit = [](int depth, json::parse_event_t, json&) {
        if (depth > kMaxScenarioNesting) {
            throw FieldError("nesting deeper than " + std::to_string(kMaxScenarioNesting) +
                             " levels");
        }
        return true;
    };
    return json::parse(text, limit);
}

// Calls read with the value and its quoted name when the key is there.
template <typename Read>
void IfPresent(const json& doc, const char* key, Read read) {
    // One lookup serves both the test and the read. The quoted key handed on becomes the start of
    // the reader's messages, and WithLine later searches the text for it.
    const auto it = doc.find(key);
    if (it != doc.end()) {
        read(*it, Quote(key));
    }
}

std::chrono::microseconds Delay(const json& value, const std::string& where) {
    return std::chrono::microseconds(ReadWhole(value, 0, kMaxScenarioDelayUs, where));
}

// A failure by name means the same on every system; a number is the system's own code
// (13 is access denied on POSIX systems, invalid data on Windows).
int ReadOpenError(const json& value, const std::string& where) {
    // Anything but a string goes to ReadWhole, which also refuses the wrong types. A 0 is accepted
    // and means that opens succeed, since the bus fails an open only for a code other than 0.
    if (!value.is_string()) {
        return static_cast<int>(ReadWhole(value, 0, kMaxScenarioOsError, where));
    }
    const std::string name = value.get<std::string>();
    if (name == "access_denied") {
        return platform::AccessDeniedError();
    }
    if (name == "not_found") {
        return platform::NoSuchDeviceError();
    }
    throw FieldError(where + ": \"access_denied\", \"not_found\" or a number from 0 to " +
                     std::to_string(kMaxScenarioOsError) + ", not " + Quote(name));
}

void ReadFaults(const json& doc, Scenario& s) {
    IfPresent(doc, "present",
              [&](const json& v, const std::string& w) { s.present = ReadBool(v, w); });
    IfPresent(doc, "open_error",
              [&](const json& v, const std::string& w) { s.openError = ReadOpenError(v, w); });
    IfPresent(doc, "serial", [&](const json& v, const std::string& w) {
        s.serial = ReadText(v, kMaxScenarioSerialBytes, w);
    });
    IfPresent(doc, "loader_serial", [&](const json& v, const std::string& w) {
        s.loaderSerial = ReadText(v, kMaxScenarioSerialBytes, w);
    });
    IfPresent(doc, "state_file", [&](const json& v, const std::string& w) {
        s.stateFile = ReadText(v, kMaxScenarioPathBytes, w);
        // A zero byte inside the string would end the name early once it is passed on as a C
        // string, so "a\0b" could open a file called "a".
        if (s.stateFile->empty() || s.stateFile->find('\0') != std::string::npos) {
            throw FieldError(w + ": the name of a file, not " + Quote(*s.stateFile));
        }
    });
    IfPresent(doc, "start_in_loader",
              [&](const json& v, const std::string& w) { s.plan.startInLoader = ReadBool(v, w); });
    IfPresent(doc, "silent_version_query", [&](const json& v, const std::string& w) {
        s.plan.silentVersionQuery = ReadBool(v, w);
    });
    IfPresent(doc, "wrong_echo",
              [&](const json& v, const std::string& w) { s.plan.wrongEcho = ReadBool(v, w); });
    IfPresent(doc, "silent_data_frames", [&](const json& v, const std::string& w) {
        ExpectArray(v, w);
        // Data frames count from 1, so a 0 in the list is refused. The cast loses nothing because
        // ReadWhole has already held the number to kMaxFrame, 4294967295.
        for (const json& frame : v) {
            s.plan.silentDataFrames.insert(
                static_cast<std::uint32_t>(ReadWhole(frame, 1, kMaxFrame, w)));
        }
    });
    IfPresent(doc, "unplug_at_data_frame", [&](const json& v, const std::string& w) {
        s.plan.unplugAtDataFrame = static_cast<std::uint32_t>(ReadWhole(v, 0, kMaxFrame, w));
    });
    IfPresent(doc, "record_answers", [&](const json& v, const std::string& w) {
        ExpectObject(v, w);
        for (const auto& [key, script] : v.items()) {
            const std::string where = w + " key " + Quote(key);
            // The record number is the object's key and may be 0, unlike a data frame number. The
            // lookup comes before the loop, so a record with an empty list still gets an entry.
            auto& answers = s.plan.recordAnswers[ReadNumberKey(key, 0, where)];
            ExpectArray(script, where);
            for (const json& answer : script) {
                answers.push_back(ReadAnswer(answer, where));
            }
        }
    });
}

// [{"at_ms": 500, "plug": "out"}, {"at_ms": 900, "plug": "in_loader"}, ...]
void ReadPlugs(const json& doc, Scenario& s) {
    IfPresent(doc, "plugs", [&](const json& v, const std::string& w) {
        ExpectArray(v, w);
        // The count is checked before the loop, so an overlong schedule is refused without reading
        // its steps.
        if (v.size() > kMaxScenarioPlugSteps) {
            throw FieldError(w + ": at most " + std::to_string(kMaxScenarioPlugSteps) + " steps");
        }
        for (std::size_t i = 0; i < v.size(); ++i) {
            const json& step = v[i];
            // Messages count steps from 1: v[0] is reported as step 1.
            const std::string where = w + " step " + std::to_string(i + 1);
            ExpectObject(step, where);
            // A misspelled key is refused instead of being ignored, as ParseScenario does for the
            // top level.
            for (const auto& [key, value] : step.items()) {
                if (key != "at_ms" && key != "plug") {
                    throw FieldError(where + ": unknown key " + Quote(key));
                }
            }
            const auto at = step.find("at_ms");
            const auto plug = step.find("plug");
            if (at == step.end() || plug == step.end()) {
                throw FieldError(where + ": needs \"at_ms\" and \"plug\"");
            }
            PlugStep read;
            read.at = std::chrono::milliseconds(
                ReadWhole(*at, 0, kMaxScenarioRestartMs, where + " \"at_ms\""));
            // The type check keeps get from throwing the library's own exception, which would end
            // in a message without key or line.
            const std::string kind = plug->is_string() ? plug->get<std::string>() : std::string();
            if (kind == "out") {
                read.kind = PlugStep::Kind::Out;
            } else if (kind == "in") {
                read.kind = PlugStep::Kind::In;
            } else if (kind == "in_loader") {
                read.kind = PlugStep::Kind::InLoader;
            } else {
                throw FieldError(where + " \"plug\": \"out\", \"in\" or \"in_loader\"");
            }
            // Steps are kept in the order written and need not be sorted: the bus takes its timers
            // by due time.
            s.plugs.push_back(read);
        }
    });
}

void ReadTiming(const json& doc, Scenario& s) {
    IfPresent(doc, "restart_delay_ms", [&](const json& v, const std::string& w) {
        s.plan.restartDelay = std::chrono::milliseconds(ReadWhole(v, 0, kMaxScenarioRestartMs, w));
    });
    IfPresent(doc, "reply_delay_us",
              [&](const json& v, const std::string& w) { s.plan.replyDelay = Delay(v, w); });
    IfPresent(doc, "frame_latency_us",
              [&](const json& v, const std::string& w) { s.timing.frameLatency = Delay(v, w); });
    // Each an object from data frame number to microseconds.
    const auto frameDelays = [&](const char* key,
                                 std::map<std::uint32_t, std::chrono::microseconds>& into) {
        // Captures into by reference, which is fine because IfPresent calls the reader before it
        // returns. With "data_frame_delays_us": {"3": 2000}, into[3] becomes 2000 microseconds; a
        // key "0" is refused, since frames count from 1.
        IfPresent(doc, key, [&](const json& v, const std::string& w) {
            ExpectObject(v, w);
            for (const auto& [frame, delay] : v.items()) {
                const std::string where = w + " key " + Quote(frame);
                into[ReadNumberKey(frame, 1, where)] = Delay(delay, where);
            }
        });
    };
    // The three maps share one format and differ only in the part of the plan they fill.
    frameDelays("data_frame_delays_us", s.plan.dataFrameDelays);
    frameDelays("duplicate_replies_us", s.plan.duplicateReplies);
    frameDelays("unasked_reports_us", s.plan.unaskedReports);
}

// The line (from 1) that holds the byte at offset.
std::size_t LineAt(const std::string& text, std::size_t offset) {
    // Clamped so that an offset past the end counts the line breaks of the whole text and the
    // iterator below stays in range.
    offset = std::min(offset, text.size());
    return 1 + static_cast<std::size_t>(std::count(
                   text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// A refusal of the JSON itself in the tool's words, with the line where it broke.
std::string NotJson(const std::string& text, std::size_t byte) {
    // The parser counts bytes from 1, the one it stopped at included.
    const std::size_t at = byte > 0 ? byte - 1 : 0;
    // At the end of input the parser's count is one past the last byte. For the text "{" it stops
    // at byte 2, so at is 1, equal to the size, and the message speaks of an early end.
    if (at >= text.size()) {
        return "line " + std::to_string(LineAt(text, text.size())) +
               ": the text ends before the JSON object does (a closing bracket or quote missing?)";
    }
    return "line " + std::to_string(LineAt(text, at)) +
           ": this is not JSON (a quote, comma, colon or bracket missing or one too many, or "
           "a word other than true, false and null?)";
}

// A refused value, with the line of the key it names first, when the text has that key.
std::string WithLine(const std::string& text, const std::string& error) {
    // The messages put the top-level key first, so the first quoted part is the best one to look
    // up. A fault inside "record_answers" therefore gives the line of "record_answers", not of the
    // inner key.
    const std::size_t open = error.find('"');
    const std::size_t close = open == std::string::npos ? open : error.find('"', open + 1);
    if (close != std::string::npos) {
        // The quotes are part of the search, so "serial" does not match inside "loader_serial". A
        // name that Quote escaped or cut short may not be found; the message then goes out without
        // a line.
        const std::size_t at = text.find(error.substr(open, close - open + 1));
        if (at != std::string::npos) {
            return "line " + std::to_string(LineAt(text, at)) + ": " + error;
        }
    }
    return error;
}

}  // namespace

std::optional<Scenario> ParseScenario(const std::string& text, std::string& error) {
    // This list and the readers must change together. A key that a reader knows but the list lacks
    // is refused before the reader runs, and a key that is only listed would be accepted and have
    // no effect.
    static const char* const kKeys[] = {"present",
                                        "open_error",
                                        "serial",
                                        "loader_serial",
                                        "state_file",
                                        "start_in_loader",
                                        "silent_version_query",
                                        "wrong_echo",
                                        "restart_delay_ms",
                                        "reply_delay_us",
                                        "frame_latency_us",
                                        "silent_data_frames",
                                        "unplug_at_data_frame",
                                        "data_frame_delays_us",
                                        "duplicate_replies_us",
                                        "unasked_reports_us",
                                        "record_answers",
                                        "plugs"};
    // The order of the handlers matters: parse_error is a json::exception, and that and FieldError
    // are both std::exceptions, so the narrower types must come first to keep their better
    // messages.
    try {
        const json doc = ParseNested(text);
        if (!doc.is_object()) {
            error = "a scenario is a JSON object";
            return std::nullopt;
        }
        // Checked before any value is read, so a misspelled key is reported even when another
        // value is bad too.
        for (const auto& [key, value] : doc.items()) {
            if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
                error = WithLine(text, "unknown key " + Quote(key));
                return std::nullopt;
            }
        }
        // Filled locally and returned only after all three readers succeed, so a caller gets no
        // half-read scenario. The first value refused is the one reported.
        Scenario s;
        ReadFaults(doc, s);
        ReadTiming(doc, s);
        ReadPlugs(doc, s);
        return s;
    } catch (const json::parse_error& e) {
        error = NotJson(text, e.byte);
        return std::nullopt;
    } catch (const FieldError& e) {
        error = WithLine(text, e.what());
        return std::nullopt;
    } catch (const json::exception& e) {
        // Any other refusal of the library's: its words carry no line, and are not ours.
        error = "a value of a type this key does not take";
        return std::nullopt;
    } catch (const std::exception& e) {
        // Whatever is left, such as std::bad_alloc, becomes a refusal too instead of leaving the
        // function.
        error = e.what();
        return std::nullopt;
    }
}

std::optional<Scenario> LoadScenario(const std::string& path, std::string& error) {
    const std::optional<std::string> text =
        platform::ReadRegularFile(path, kMaxScenarioBytes, error);
    // The reader has already filled error, which goes to the caller unchanged.
    if (!text) {
        return std::nullopt;
    }
    return ParseScenario(*text, error);
}

}  // namespace verdanthos::sim
