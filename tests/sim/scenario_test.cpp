// Scenario files: what is accepted, what is refused, and that every refusal names its key.
#include "sim/scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/platform.h"
#include "sim/module_state_file.h"
#include "sim/simulated_backend.h"
#include "sim/update_file_builder.h"
#include "support/bounded_run.h"
#include "support/non_regular_files.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "update/report_frame.h"

namespace verdanthos::sim {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds the deeply nested JSON texts below, such as a million opening brackets. The full length
// is reserved first, so the loop appends without regrowing the string; zero times gives an empty
// string.
std::string Repeat(std::string_view unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += unit;
    }
    return out;
}

// A named failure is the same failure on every system: its code is this system's own.
TEST(ParseScenario, NamedOpenErrorsAreThisSystemsCodes) {
    // The expected codes come from the platform functions at run time, because the number behind a
    // named failure differs between systems. The flag tells the two names apart: only one of them
    // may count as a refusal of access.
    const struct {
        const char* text;
        int code;
        bool accessDenied;
    } cases[] = {
        {R"({"open_error": "access_denied"})", platform::AccessDeniedError(), true},
        {R"({"open_error": "not_found"})", platform::NoSuchDeviceError(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto s = ParseScenario(c.text, error);
        // The parser returns an empty optional on refusal, so this has to stop the test before s
        // is dereferenced; the parser's own message is printed with the failure.
        ASSERT_TRUE(s.has_value()) << error;
        EXPECT_EQ(s->openError, c.code);
        EXPECT_EQ(platform::IsAccessDenied(s->openError), c.accessDenied);
    }
}

// Gives each key a value at or near the edge of what is accepted: 3600000 ms and 3600000000 us are
// both exactly one hour, and 4294967295 is the largest 32-bit number. The refusal table further
// down holds the values one step beyond, so the two tests together pin each limit from both sides.
TEST(ParseScenario, TakesTheDocumentedForm) {
    std::string error;
    const auto s = ParseScenario(R"({
      "present": false, "open_error": 13, "start_in_loader": true,
      "serial": "VD-0042\u0007", "loader_serial": "",
      "silent_version_query": true, "wrong_echo": true,
      "restart_delay_ms": 3600000, "reply_delay_us": 0, "frame_latency_us": 3600000000,
      "silent_data_frames": [3, 7, 4294967295], "unplug_at_data_frame": 4294967295,
      "data_frame_delays_us": {"5": 300000, "4294967295": 1},
      "duplicate_replies_us": {"9": 20000}, "unasked_reports_us": {"3": 0, "8": 3600000000},
      "record_answers": {"1": [32, 32, "silence", 26], "4": ["0x77", "0X1a", "0xF", 255, 0],
                         "0": [], "4294967295": ["silence"]}
    })",
                                 error);
    ASSERT_TRUE(s.has_value()) << error;
    EXPECT_FALSE(s->present);
    EXPECT_EQ(s->openError, 13);
    EXPECT_EQ(s->serial, "VD-0042\x07");  // as given: whatever shows it writes it out
    EXPECT_EQ(s->loaderSerial, "");       // given empty: a loader without a serial
    EXPECT_TRUE(s->plan.startInLoader);
    EXPECT_TRUE(s->plan.silentVersionQuery);
    EXPECT_TRUE(s->plan.wrongEcho);
    EXPECT_EQ(s->plan.restartDelay, 3600000ms);
    EXPECT_EQ(s->plan.replyDelay, 0us);
    EXPECT_EQ(s->timing.frameLatency, 3600000000us);
    // The u suffix and the 32-bit set type matter: the largest frame number must arrive whole,
    // neither negative nor cut short.
    EXPECT_EQ(s->plan.silentDataFrames, (std::set<std::uint32_t>{3, 7, 4294967295u}));
    EXPECT_EQ(s->plan.unplugAtDataFrame, 4294967295u);
    EXPECT_EQ(s->plan.dataFrameDelays, (std::map<std::uint32_t, std::chrono::microseconds>{
                                           {5, 300000us}, {4294967295u, 1us}}));
    EXPECT_EQ(s->plan.duplicateReplies,
              (std::map<std::uint32_t, std::chrono::microseconds>{{9, 20000us}}));
    EXPECT_EQ(s->plan.unaskedReports,
              (std::map<std::uint32_t, std::chrono::microseconds>{{3, 0us}, {8, 3600000000us}}));
    // Four scripts were given, for records 0, 1, 4 and 4294967295. Record 0 is a valid key here,
    // whereas frame 0 is refused, since records count from 0 and data frames from 1.
    ASSERT_EQ(s->plan.recordAnswers.size(), 4u);
    // Flattens one record's script into plain integers so that it can be compared in one line. A
    // status lies between 0 and 255, so -1 for silence cannot be mistaken for one. at() throws
    // when the record has no script, so a dropped entry fails the test too.
    const auto statuses = [&](std::uint32_t record) {
        std::vector<int> out;  // -1: silence
        for (const RecordAnswer& a : s->plan.recordAnswers.at(record)) {
            out.push_back(a.silent ? -1 : a.status);
        }
        return out;
    };
    EXPECT_EQ(statuses(1), (std::vector<int>{32, 32, -1, 26}));
    // Statuses may be numbers or hex text, with either case of prefix and digit and with one digit
    // or two: "0X1a" is 26 and "0xF" is 15. The plain 0 at the end is a status like the others,
    // not silence.
    EXPECT_EQ(statuses(4), (std::vector<int>{0x77, 0x1A, 0x0F, 255, 0}));
    // An empty script is kept as an entry without answers; were it dropped, at(0) would throw.
    EXPECT_EQ(statuses(0), (std::vector<int>{}));
    EXPECT_EQ(statuses(4294967295u), (std::vector<int>{-1}));
}

// An empty object is a complete scenario: a module that is present, opens without error and
// answers every record without a script. The serials stay unset here, which is different from the
// empty text in the test above: unset leaves the choice to the backend, empty means no serial.
TEST(ParseScenario, DefaultsWhenEmpty) {
    std::string error;
    const auto s = ParseScenario("{}", error);
    ASSERT_TRUE(s.has_value()) << error;
    EXPECT_TRUE(s->present);
    EXPECT_EQ(s->openError, 0);
    EXPECT_FALSE(s->serial.has_value());
    EXPECT_FALSE(s->loaderSerial.has_value());
    EXPECT_EQ(s->plan.restartDelay, 200ms);
    EXPECT_EQ(s->timing.frameLatency, 2000us);
    EXPECT_TRUE(s->plan.recordAnswers.empty());
}

// Each case breaks one rule, and the error must hold the offending key, or the step or entry
// within it, so that the writer of a scenario can find the mistake. Coming back without a value is
// not enough to pass.
TEST(ParseScenario, RefusesWhatIsNotMeantAndNamesTheKey) {
    // Two depths of trouble. The first text is never closed, so it is also broken JSON, yet the
    // error must speak of the nesting. The second has all its brackets matched and is well-formed,
    // so a syntax check alone would let it through.
    const std::string deepOpen = R"({"record_answers":{"0":)" + Repeat("[", 1000000);
    const std::string deepClosed =
        R"({"record_answers":{"0":)" + Repeat("[", 100000) + Repeat("]", 100000) + "}}";
    struct Case {
        const char* name;
        std::string text;
        std::string named;  // the error holds this
    };
    // Many values sit one past a limit: 3600000001 us is an hour and 1 us, 256 is one more than a
    // byte holds, and 4294967296 would become 0 if cut to 32 bits. 18446744073709551616 is 2^64,
    // which the JSON library can only hold as a floating-point number. The serial of 127
    // characters needs 2 + 2 * 127 = 256 bytes as a USB string descriptor, whose length byte ends
    // at 255; 126 characters would need 254.
    const Case cases[] = {
        {"not an object", "[1]", "JSON object"},
        {"syntax", R"({"present": tru})", "line 1: this is not JSON"},
        {"unknown key", R"({"bogus": 1})", "\"bogus\""},
        {"deep nesting left open", deepOpen, "nest"},
        {"deep nesting closed", deepClosed, "nest"},
        // Wrong kinds of value.
        {"bool as number", R"({"present": 1})", "\"present\""},
        {"bool as text", R"({"wrong_echo": "true"})", "\"wrong_echo\""},
        {"errno negative", R"({"open_error": -1})", "\"open_error\""},
        {"errno fraction", R"({"open_error": 1.5})", "\"open_error\""},
        {"errno too big", R"({"open_error": 4096})", "\"open_error\""},
        {"unknown error name", R"({"open_error": "denied"})", "\"open_error\""},
        {"serial as number", R"({"serial": 42})", "\"serial\""},
        {"serial null", R"({"serial": null})", "\"serial\""},
        {"serial longer than USB allows", R"({"serial": ")" + std::string(127, '7') + "\"}",
         "\"serial\""},
        {"loader serial as array", R"({"loader_serial": ["BOOT"]})", "\"loader_serial\""},
        // The plug schedule: steps of a time and what happens then.
        {"plugs as object", R"({"plugs": {"at_ms": 1}})", "\"plugs\""},
        {"plug step unknown kind", R"({"plugs": [{"at_ms": 1, "plug": "sideways"}]})",
         "\"plugs\" step 1"},
        {"plug step without time", R"({"plugs": [{"plug": "in"}]})", "\"at_ms\""},
        {"plug step negative time", R"({"plugs": [{"at_ms": -5, "plug": "in"}]})", "\"at_ms\""},
        {"plug step unknown key",
         R"({"plugs": [{"at_ms": 1, "plug": "in"}, {"at_ms": 2, "plug": "out", "x": 1}]})",
         "step 2: unknown key \"x\""},
        // Durations: whole numbers from 0 to one hour.
        {"latency past int64", R"({"frame_latency_us": 9223372036854775807})",
         "\"frame_latency_us\""},
        {"latency past an hour", R"({"frame_latency_us": 3600000001})", "\"frame_latency_us\""},
        {"latency negative", R"({"frame_latency_us": -1})", "\"frame_latency_us\""},
        {"latency as float", R"({"frame_latency_us": 4.9e19})", "\"frame_latency_us\""},
        {"latency as whole float", R"({"frame_latency_us": 2000.0})", "\"frame_latency_us\""},
        {"latency as text", R"({"frame_latency_us": "2000"})", "\"frame_latency_us\""},
        {"restart past an hour", R"({"restart_delay_ms": 3600001})", "\"restart_delay_ms\""},
        {"restart huge", R"({"restart_delay_ms": 18446744073709551615})", "\"restart_delay_ms\""},
        {"restart past uint64", R"({"restart_delay_ms": 18446744073709551616})",
         "\"restart_delay_ms\""},
        {"reply delay negative", R"({"reply_delay_us": -5})", "\"reply_delay_us\""},
        // Frame numbers.
        {"frames not an array", R"({"silent_data_frames": 3})", "\"silent_data_frames\""},
        {"frame as float", R"({"silent_data_frames": [4.9e19]})", "\"silent_data_frames\""},
        {"frame wraps", R"({"silent_data_frames": [4294967296]})", "\"silent_data_frames\""},
        {"frame negative", R"({"silent_data_frames": [-1]})", "\"silent_data_frames\""},
        {"frame zero", R"({"silent_data_frames": [0]})", "\"silent_data_frames\""},
        {"frame as text", R"({"silent_data_frames": ["3"]})", "\"silent_data_frames\""},
        {"unplug frame wraps", R"({"unplug_at_data_frame": 4294967296})",
         "\"unplug_at_data_frame\""},
        {"delays not an object", R"({"data_frame_delays_us": [5]})", "\"data_frame_delays_us\""},
        {"delay key octal", R"({"data_frame_delays_us": {"010": 1}})", "\"010\""},
        {"delay key zero", R"({"data_frame_delays_us": {"0": 1}})", "\"0\""},
        {"delay key wraps", R"({"data_frame_delays_us": {"4294967296": 1}})", "\"4294967296\""},
        {"delay too long", R"({"data_frame_delays_us": {"5": 3600000001}})", "\"5\""},
        {"delay as float", R"({"data_frame_delays_us": {"5": 1e3}})", "\"5\""},
        {"doubled frame zero", R"({"duplicate_replies_us": {"0": 1}})", "\"0\""},
        {"doubled not an object", R"({"duplicate_replies_us": [9]})", "\"duplicate_replies_us\""},
        {"unasked too late", R"({"unasked_reports_us": {"3": 3600000001}})", "\"3\""},
        {"unasked negative", R"({"unasked_reports_us": {"3": -1}})", "\"3\""},
        // Record numbers and answers.
        {"answers not an object", R"({"record_answers": [[32]]})", "\"record_answers\""},
        {"answers as text", R"({"record_answers": "silence"})", "\"record_answers\""},
        {"record key hex", R"({"record_answers": {"0x177": [32]}})", "\"0x177\""},
        {"record key octal", R"({"record_answers": {"010": [32]}})", "\"010\""},
        {"record key negative", R"({"record_answers": {"-1": [32]}})", "\"-1\""},
        {"record key wraps", R"({"record_answers": {"4294967296": [32]}})", "\"4294967296\""},
        {"record key with sign", R"({"record_answers": {"+1": [32]}})", "\"+1\""},
        {"record key with blank", R"({"record_answers": {" 1": [32]}})", "\" 1\""},
        {"record key exponent", R"({"record_answers": {"1e3": [32]}})", "\"1e3\""},
        {"record key empty", R"({"record_answers": {"": [32]}})", "\"\""},
        {"script not an array", R"({"record_answers": {"0": 32}})", "\"0\""},
        {"script as object", R"({"record_answers": {"0": {"a": 32}}})", "\"0\""},
        {"status too big", R"({"record_answers": {"0": [256]}})", "\"0\""},
        {"status negative", R"({"record_answers": {"0": [-1]}})", "\"0\""},
        {"status as float", R"({"record_answers": {"0": [26.0]}})", "\"0\""},
        {"status hex too big", R"({"record_answers": {"0": ["0x100"]}})", "\"0\""},
        {"status hex without digits", R"({"record_answers": {"0": ["0x"]}})", "\"0\""},
        {"status hex bad digit", R"({"record_answers": {"0": ["0x1G"]}})", "\"0\""},
        {"status decimal text", R"({"record_answers": {"0": ["26"]}})", "\"0\""},
        {"status octal text", R"({"record_answers": {"0": ["010"]}})", "\"0\""},
        {"status misspelt", R"({"record_answers": {"0": ["silent"]}})", "\"0\""},
        {"status bool", R"({"record_answers": {"0": [true]}})", "\"0\""},
        {"status null", R"({"record_answers": {"0": [null]}})", "\"0\""},
        {"status nested", R"({"record_answers": {"0": [[26]]}})", "\"0\""},
        {"state file not a name", R"({"state_file": 1})", "\"state_file\""},
        {"state file empty", R"({"state_file": ""})", "\"state_file\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that each case starts with an empty text; a message left
        // from the case before could otherwise satisfy the search below.
        std::string error;
        EXPECT_FALSE(ParseScenario(c.text, error).has_value());
        EXPECT_THAT(error, HasSubstr(c.named));
    }
}

// A refused scenario names the line it breaks on, in the tool's words, never the JSON
// library's.
TEST(ParseScenario, NamesTheLineInItsOwnWords) {
    // Here error is the whole message, compared for equality, unlike the fragments searched for in
    // the refusal test. A change of wording in the parser has to be repeated here.
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"a word", "{\n  \"present\": true,\n  \"wrong_echo\": tru\n}\n",
         "line 3: this is not JSON (a quote, comma, colon or bracket missing or one too many, or "
         "a word other than true, false and null?)"},
        {"a comma missing", "{\n  \"present\": true\n  \"wrong_echo\": true\n}\n",
         "line 3: this is not JSON (a quote, comma, colon or bracket missing or one too many, or "
         "a word other than true, false and null?)"},
        {"cut short", "{\n  \"present\": true,\n",
         "line 3: the text ends before the JSON object does (a closing bracket or quote "
         "missing?)"},
        {"a value refused", "{\n  \"present\": true,\n  \"restart_delay_ms\": \"x\"\n}\n",
         "line 3: \"restart_delay_ms\": a whole number from 0 to 3600000, not \"x\""},
        {"an unknown key", "{\n\n  \"bogus\": 1\n}", "line 3: unknown key \"bogus\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(ParseScenario(c.text, error).has_value());
        EXPECT_EQ(error, c.error);
        // The JSON library puts this word into the text of its exceptions, so finding it would
        // mean that such a text was passed on as it came.
        EXPECT_THAT(error, Not(HasSubstr("json.exception")));
    }
}

// Each simulated module has a serial of its own unless its scenario names one, and its
// loader gives the loader's.
TEST(SimulatedBackend, EachModuleGivesTheSerialItsScenarioSays) {
    // The order of the rows is the order of the modules. A default serial carries the module's
    // place counted from 1, also when the modules between have serials of their own: the fifth row
    // gives SIM0005, not SIM0002. A serial given as empty stays empty and does not fall back to
    // the default.
    const struct {
        const char* scenario;
        const char* serial;  // as listed at start
    } cases[] = {
        {"{}", "SIM0001"},
        {R"({"serial": "VD7", "loader_serial": "BOOT7"})", "VD7"},
        {R"({"serial": "VD7", "loader_serial": "BOOT7", "start_in_loader": true})", "BOOT7"},
        {R"({"serial": ""})", ""},
        {"{}", "SIM0005"},
    };
    std::vector<Scenario> scenarios;
    for (const auto& c : cases) {
        std::string error;
        auto scenario = ParseScenario(c.scenario, error);
        ASSERT_TRUE(scenario.has_value()) << error;
        scenarios.push_back(std::move(*scenario));
    }
    // This form takes scenarios already parsed and has no error to give back. The tests with a
    // state file use the other form, which takes scenario file paths, a module count and an error
    // text.
    const SimulatedBackend backend = MakeSimulatedBackend(scenarios, 0xF0E1, 0x5A01);
    const auto listed = backend.bus->Enumerate();
    // Must hold before the loop, which uses one index for both the listing and the table.
    ASSERT_EQ(listed.size(), std::size(cases));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(cases[i].scenario);
        EXPECT_EQ(listed[i].identity, SimulatedPort(i));
        EXPECT_EQ(listed[i].serial, cases[i].serial);
    }
}

// With a state file, each run's module starts as the last one left it: its mode and its
// flash; the first run starts as its scenario says and makes the file.
TEST(SimulatedBackend, AStateFileCarriesFlashAndModeFromRunToRun) {
    // Declared before the backends so that it is destroyed after them: the state file inside it is
    // still written when a module goes.
    test::TempDir dir;
    const std::string state = (dir.path() / "module.json").string();
    // dump() turns the path into a quoted JSON string and escapes backslashes, which a Windows
    // path contains and which would otherwise break the scenario.
    const std::string scenario = dir.Write(
        "s.json", R"({"restart_delay_ms": 1, "state_file": )" + nlohmann::json(state).dump() + "}");
    const auto image = MakeImage({70, 10});
    std::string error;
    {
        // The inner block is the first run. The backend must be gone at its closing brace, because
        // the flash is read from the file afterwards, in the state the module left on its way out.
        auto first = MakeSimulatedBackend({scenario}, 1, 0xF0E1, 0x5A01, error);
        ASSERT_TRUE(first) << error;
        // Refers into the first backend and is valid only inside this block.
        SimulatedModule& module = *first->modules.front();
        EXPECT_EQ(module.mode(), SimulatedModule::Mode::Firmware);
        const auto kept = ReadModuleState(state, error);
        ASSERT_TRUE(kept) << error;  // made at once
        EXPECT_EQ(kept->mode, SimulatedModule::Mode::Firmware);
        EXPECT_TRUE(kept->flash.empty());
        // "enter update" in the firmware: it restarts into its loader, as the file says at once.
        Report enter{};
        // The frame layout, built by hand: byte 0 stays zero, byte 1 holds the kind of frame, the
        // payload starts at byte 2 and the end mark follows directly after it.
        enter[1] = kFrameCommand;
        std::copy(EnterUpdatePayload().begin(), EnterUpdatePayload().end(), enter.begin() + 2);
        enter[2 + EnterUpdatePayload().size()] = kFrameEnd;
        // The module only reports that a restart is due; it does not carry it out. The file
        // already says loader at this point, before EnterLoader is called, so a run ending during
        // the restart would come back in the loader.
        EXPECT_TRUE(module.HandleOutputReport(enter).restart);
        EXPECT_EQ(ReadModuleState(state, error)->mode, SimulatedModule::Mode::Loader);
        // The test drives the module directly, without the bus, so it has to complete the restart
        // itself. The same frame sent before this call and after it has different effects.
        module.EnterLoader();
        module.HandleOutputReport(enter);  // the loader erases
        // The first record, in its two frames (62 and 8 bytes).
        for (std::size_t at = 0; at < 70; at += 62) {
            // A new zeroed report for each frame, so that the short second one carries no bytes of
            // the first behind its end mark.
            Report data{};
            data[1] = kFrameData;
            // With at = 0, n is min(62, 70) = 62 and the end mark lands in byte 64; with at = 62,
            // n is min(62, 8) = 8 and it lands in byte 10. The next step, 124, is past 70 and ends
            // the loop.
            const std::size_t n = std::min<std::size_t>(62, 70 - at);
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), n, data.begin() + 2);
            data[2 + n] = kFrameEnd;
            module.HandleOutputReport(data);
        }
        // The second record of the image is deliberately not sent, so the state carried over is
        // that of an update broken off half-way.
        ASSERT_EQ(module.RecordsWritten(), 1u);
    }
    const auto after = ReadModuleState(state, error);  // as the module went
    ASSERT_TRUE(after) << error;
    EXPECT_EQ(after->mode, SimulatedModule::Mode::Loader);
    // Exactly the 70 bytes of the first record: the kept flash is not padded to the length of the
    // image.
    EXPECT_EQ(after->flash, std::vector<std::uint8_t>(image.begin(), image.begin() + 70));

    // The same scenario file as before, which does not ask for a start in the loader. No frame is
    // sent in this run, so the mode, the flash and the count of one record can only come from the
    // state file.
    auto second = MakeSimulatedBackend({scenario}, 1, 0xF0E1, 0x5A01, error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->modules.front()->mode(), SimulatedModule::Mode::Loader);
    EXPECT_EQ(second->modules.front()->Flash(), after->flash);
    EXPECT_EQ(second->modules.front()->RecordsWritten(), 1u);
}

// A state file is one module's, and one that is no state file is refused, naming it.
TEST(SimulatedBackend, AStateFileIsOneModulesAndMustBeOne) {
    test::TempDir dir;
    const std::string state = (dir.path() / "module.json").string();
    const std::string scenario =
        dir.Write("s.json", R"({"state_file": )" + nlohmann::json(state).dump() + "}");
    std::string error;
    // One scenario file for two modules would give both the same state file, each overwriting the
    // other's flash and mode, so no backend is made.
    EXPECT_FALSE(MakeSimulatedBackend({scenario}, 2, 0xF0E1, 0x5A01, error));
    EXPECT_THAT(error, HasSubstr("one module's state per file"));
    // Each text is valid JSON with one thing wrong: not an object, another format number, an
    // unknown mode, a character that is no hex digit, and an odd number of digits, where "ABC"
    // leaves half a byte over.
    const struct {
        const char* text;
        const char* said;
    } bad[] = {
        {"[]", "a JSON object of format 1"},
        {R"({"format": 2, "mode": "loader", "flash": ""})", "a JSON object of format 1"},
        {R"({"format": 1, "mode": "bootloader", "flash": ""})", "\"mode\""},
        {R"({"format": 1, "mode": "loader", "flash": "0G"})", "\"flash\""},
        {R"({"format": 1, "mode": "loader", "flash": "ABC"})", "\"flash\""},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        // Overwrites the very file the scenario names, so the scenario stays the same and only the
        // state differs between cases.
        dir.Write("module.json", c.text);
        EXPECT_FALSE(MakeSimulatedBackend({scenario}, 1, 0xF0E1, 0x5A01, error));
        // The message leads with the path of the state file, not that of the scenario, since this
        // is the file that has to be mended or removed.
        EXPECT_THAT(error, HasSubstr(state + ": not a simulated module's state file"));
        EXPECT_THAT(error, HasSubstr(c.said));
    }
}

// A module that arrives late, is pulled out, comes back, and comes back in its loader.
TEST(SimulatedBackend, CarriesOutThePlugScheduleInOrder) {
    std::string error;
    auto scenario = ParseScenario(R"({"present": false, "plugs": [
        {"at_ms": 20, "plug": "in"}, {"at_ms": 60, "plug": "out"},
        {"at_ms": 100, "plug": "in"}, {"at_ms": 140, "plug": "out"},
        {"at_ms": 180, "plug": "in_loader"}]})",
                                  error);
    ASSERT_TRUE(scenario.has_value()) << error;
    // Checked before plugs[4] is read. The steps keep the order of the text, so index 4 is the
    // last one, at 180 ms.
    ASSERT_EQ(scenario->plugs.size(), 5u);
    EXPECT_EQ(scenario->plugs[4].kind, PlugStep::Kind::InLoader);
    EXPECT_EQ(scenario->plugs[4].at, 180ms);
    const SimulatedBackend backend = MakeSimulatedBackend({*scenario}, 0xF0E1, 0x5A01);
    const std::string port = SimulatedPort(0);
    // Nothing has arrived yet: the module starts absent and its first step is due at 20 ms. The
    // arrivals to come are those at 20, 100 and 180 ms.
    EXPECT_EQ(backend.bus->Arrivals(port), 0u);
    // Each arrival after the first means a removal came between: three arrivals in all.
    ASSERT_TRUE(test::Eventually([&] { return backend.bus->Arrivals(port) >= 3; }));
    // No step follows the third arrival, so the module stays plugged in and these checks do not
    // race with a removal. The loader mode tells the last step from a plain "in".
    EXPECT_TRUE(backend.bus->Present(port));
    EXPECT_EQ(backend.modules[0]->mode(), SimulatedModule::Mode::Loader);
}

#ifndef _WIN32
// FIFOs and /dev are POSIX things.
TEST(LoadScenario, ReadsOnlyABoundedRegularFile) {
    test::TempDir dir;
    const auto at = [&](const char* name) { return dir.path() / name; };
    // Without the FIFO, its case below would only test a missing file, so the test stops here if
    // it cannot be made.
    ASSERT_TRUE(test::MakeFifo(at("fifo.json")));
    std::filesystem::create_directory(at("dir.json"));
    // Opening this link leads to a device that supplies zero bytes without end, so a loader that
    // read until the end of the file would not come back.
    std::filesystem::create_symlink("/dev/zero", at("zero.json"));
    // The two bytes of the empty object plus kMaxScenarioBytes - 2 blanks make exactly the limit.
    // Blanks after the object are valid JSON, so the length alone decides: this text loads, and
    // the same text with one more blank is refused.
    const std::string atLimit = "{}" + std::string(kMaxScenarioBytes - 2, ' ');
    dir.Write("at_limit.json", atLimit);
    dir.Write("over_limit.json", atLimit + " ");
    struct Case {
        const char* name;
        std::filesystem::path path;
        bool ok;
        std::string named;  // the error holds this
    };
    const Case cases[] = {
        {"FIFO without a writer", at("fifo.json"), false, "not a regular file"},
        {"directory", at("dir.json"), false, "not a regular file"},
        {"symbolic link to an endless device", at("zero.json"), false, "not a regular file"},
        {"missing", at("missing.json"), false, "cannot read"},
        {"largest", at("at_limit.json"), true, ""},
        {"one byte too many", at("over_limit.json"), false, "131072 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.path.string();
        // Opening a FIFO that has no writer can block for good, so each load gets 20 seconds, and
        // the last argument lets go a reader stuck on the FIFO. Both functions hold their own copy
        // of the path, because a load that hangs may outlast this turn of the loop.
        const auto loaded = test::RunBounded(
            [path] {
                // The error text lives inside the function and is handed back with the result, so
                // a load that is still running shares nothing with the test.
                std::string error;
                const bool ok = LoadScenario(path, error).has_value();
                return std::make_pair(ok, error);
            },
            20s, [path] { test::ReleaseFifoReader(path); });
        // No value means that the time ran out, which is a failure of its own: a refusal has to
        // come back promptly, with an error.
        ASSERT_TRUE(loaded.has_value()) << "still reading";
        EXPECT_EQ(loaded->first, c.ok) << loaded->second;
        EXPECT_THAT(loaded->second, HasSubstr(c.named));
    }
}
#endif

}  // namespace
}  // namespace verdanthos::sim
