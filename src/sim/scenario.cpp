#include "sim/scenario.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace verdanthos::sim {
namespace {

using nlohmann::json;

std::uint32_t Index(const std::string& key) {
    std::size_t used = 0;
    const unsigned long value = std::stoul(key, &used, 0);
    if (used != key.size()) {
        throw std::invalid_argument("not a number: " + key);
    }
    return static_cast<std::uint32_t>(value);
}

RecordAnswer Answer(const json& item) {
    if (item.is_string()) {
        const std::string text = item.get<std::string>();
        if (text == "silence") {
            return RecordAnswer::Silence();
        }
        return RecordAnswer::Status(static_cast<std::uint8_t>(Index(text)));
    }
    const int status = item.get<int>();
    if (status < 0 || status > 255) {
        throw std::out_of_range("status out of range: " + std::to_string(status));
    }
    return RecordAnswer::Status(static_cast<std::uint8_t>(status));
}

}  // namespace

std::optional<Scenario> ParseScenario(const std::string& text, std::string& error) {
    static const char* const kKeys[] = {"present",
                                        "open_error",
                                        "start_in_loader",
                                        "silent_version_query",
                                        "wrong_echo",
                                        "restart_delay_ms",
                                        "reply_delay_us",
                                        "frame_latency_us",
                                        "silent_data_frames",
                                        "data_frame_delays_us",
                                        "record_answers"};
    try {
        const json doc = json::parse(text);
        if (!doc.is_object()) {
            error = "a scenario is a JSON object";
            return std::nullopt;
        }
        for (const auto& [key, value] : doc.items()) {
            if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
                error = "unknown key \"" + key + "\"";
                return std::nullopt;
            }
        }
        Scenario s;
        s.present = doc.value("present", true);
        s.openError = doc.value("open_error", 0);
        s.plan.startInLoader = doc.value("start_in_loader", false);
        s.plan.silentVersionQuery = doc.value("silent_version_query", false);
        s.plan.wrongEcho = doc.value("wrong_echo", false);
        s.plan.restartDelay = std::chrono::milliseconds(doc.value("restart_delay_ms", 200));
        s.plan.replyDelay = std::chrono::microseconds(doc.value("reply_delay_us", 0));
        s.timing.frameLatency = std::chrono::microseconds(
            doc.value("frame_latency_us", static_cast<std::int64_t>(s.timing.frameLatency.count())));
        for (const auto& frame : doc.value("silent_data_frames", json::array())) {
            s.plan.silentDataFrames.insert(frame.get<std::uint32_t>());
        }
        // Named, since items() of a temporary would outlive it.
        const json delays = doc.value("data_frame_delays_us", json::object());
        for (const auto& [key, value] : delays.items()) {
            s.plan.dataFrameDelays[Index(key)] =
                std::chrono::microseconds(value.get<std::int64_t>());
        }
        const json answers = doc.value("record_answers", json::object());
        for (const auto& [key, value] : answers.items()) {
            auto& script = s.plan.recordAnswers[Index(key)];
            for (const auto& item : value) {
                script.push_back(Answer(item));
            }
        }
        return s;
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

std::optional<Scenario> LoadScenario(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseScenario(text.str(), error);
}

}  // namespace verdanthos::sim
