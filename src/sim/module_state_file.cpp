/*
 * Saves a simulated module's flash and mode as one line of JSON and loads them back, the mode as a
 * word and the flash as uppercase hex. Reading checks the document step by step and turns a
 * refusal into an error text, so a caller tells a first run from a bad file by whether error is
 * empty. Writing builds the text in memory, puts it in a second file and renames that over the
 * first.
 */
#include "sim/module_state_file.h"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/platform.h"
#include "update/hex_text.h"
#include "update/update_text.h"

namespace verdanthos::sim {
namespace {

using nlohmann::json;

constexpr int kFormat = 1;

// The high four bits come first: 0xA3 gives 'A' (index 10) and then '3', the order BytesOf reads
// back.
std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> BytesOf(const std::string& hex) {
    // Two digits make a byte, so an odd count such as "0A1" cannot be split. The size is checked
    // before anything is reserved.
    if (hex.size() % 2 != 0 || hex.size() / 2 > kImageCapacity) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigitValue(hex[i]);
        const int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

}  // namespace

std::optional<SimulatedModule::KeptState> ReadModuleState(const std::string& path,
                                                          std::string& error) {
    error.clear();
    std::error_code ignored;
    // symlink_status looks at the name itself, so a link that points nowhere counts as present and
    // does not pass for a first run.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) {
        return std::nullopt;  // the first run: the module starts as its scenario says
    }
    std::string why;
    const std::optional<std::string> text =
        platform::ReadRegularFile(path, kMaxStateFileBytes, why);
    if (!text) {
        error = why;
        return std::nullopt;
    }
    // With exceptions off, broken text gives a discarded value, which is no object and so meets
    // the first refusal below.
    const json doc = json::parse(*text, nullptr, false);
    const auto refuse = [&](const std::string& what) {
        error = path + ": not a simulated module's state file (" + what + ")";
        return std::nullopt;
    };
    // contains comes first because operator[] on a const object must not be given an absent key.
    if (!doc.is_object() || !doc.contains("format") || doc["format"] != kFormat) {
        return refuse("a JSON object of format 1");
    }
    const auto mode = doc.find("mode");
    const auto flash = doc.find("flash");
    if (mode == doc.end() || !mode->is_string() || (*mode != "firmware" && *mode != "loader")) {
        return refuse("\"mode\": \"firmware\" or \"loader\"");
    }
    if (flash == doc.end() || !flash->is_string()) {
        return refuse("\"flash\": hex digits");
    }
    const auto bytes = BytesOf(flash->get<std::string>());
    if (!bytes) {
        return refuse("\"flash\": pairs of hex digits, at most " + std::to_string(kImageCapacity) +
                      " bytes");
    }
    return SimulatedModule::KeptState{
        *mode == "loader" ? SimulatedModule::Mode::Loader : SimulatedModule::Mode::Firmware,
        *bytes};
}

bool WriteModuleState(const std::string& path, const SimulatedModule::KeptState& state,
                      std::string& error) {
    const json doc{{"format", kFormat},
                   {"mode", state.mode == SimulatedModule::Mode::Loader ? "loader" : "firmware"},
                   {"flash", HexOf(state.flash)}};
    const std::string text = doc.dump() + "\n";
    const std::string beside = path + ".new";
    {
        const platform::RegularFile file =
            platform::CreateRegularFile(beside, platform::Existing::Replace);
        if (!file.file) {
            error = "cannot write " + beside + ": " +
                    (file.link         ? std::string("a symbolic link")
                     : file.notRegular ? std::string("not a regular file")
                                       : platform::OsErrorText(file.error));
            return false;
        }
        // fwrite may leave text in the stream's buffer, so a full disk can show only at fflush.
        // Returning here leaves the state at path as it was.
        if (std::fwrite(text.data(), 1, text.size(), file.file.get()) != text.size() ||
            std::fflush(file.file.get()) != 0) {
            error = "cannot write " + beside + ": " + platform::LastLibraryErrorText();
            return false;
        }
    }
    std::error_code renamed;
    // The stream's scope has ended by now; some systems refuse to rename a file that is still
    // open.
    std::filesystem::rename(beside, path, renamed);
    if (renamed) {
        error = "cannot replace " + path + ": " + renamed.message();
        return false;
    }
    return true;
}

}  // namespace verdanthos::sim
