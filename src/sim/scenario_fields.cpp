/*
 * Checks single JSON values and converts them without coercion: each reader gives back the
 * converted value or throws a FieldError. The caller passes where, the text that leads the
 * message, and Refuse joins it to what was wanted and what was found. Values and keys are cut
 * short before they enter a message, so a huge one cannot flood it.
 */
#include "sim/scenario_fields.h"

#include <limits>

#include "update/hex_text.h"

namespace verdanthos::sim::fields {
namespace {

// Counted in bytes of the escaped text, before the three dots are added.
constexpr std::size_t kLongestShown = 40;

// The value as a message shows it, cut short when long.
std::string Shown(const Json& value) {
    // By default dump throws on invalid UTF-8, which would hide the message being built; the
    // replace handler avoids that. The indent of -1 keeps the text on one line.
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > kLongestShown) {
        text.resize(kLongestShown);
        text += "...";
    }
    return text;
}

// A wrong_echo of 1 gives: "wrong_echo": true or false, not 1. Being noreturn lets ReadWhole end
// with this call and no return value.
[[noreturn]] void Refuse(const std::string& where, const std::string& wanted, const Json& value) {
    throw FieldError(where + ": " + wanted + ", not " + Shown(value));
}

}  // namespace

std::string Quote(std::string_view text) {
    // Dumping a JSON string adds the quotes and escapes. Fifty plain letters become 52 bytes, cut
    // to the opening quote and 39 letters, so a shortened text has no closing quote.
    std::string quoted =
        Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    if (quoted.size() > kLongestShown) {
        quoted.resize(kLongestShown);
        quoted += "...";
    }
    return quoted;
}

bool ReadBool(const Json& value, const std::string& where) {
    if (!value.is_boolean()) {
        Refuse(where, "true or false", value);
    }
    return value.get<bool>();
}

std::string ReadText(const Json& value, std::size_t maxBytes, const std::string& where) {
    if (!value.is_string() || value.get_ref<const std::string&>().size() > maxBytes) {
        Refuse(where, "a string of at most " + std::to_string(maxBytes) + " bytes", value);
    }
    return value.get<std::string>();
}

std::uint64_t ReadWhole(const Json& value, std::uint64_t min, std::uint64_t max,
                        const std::string& where) {
    // A non-negative whole number parses as unsigned; a negative one as integer, a
    // fraction, an exponent or anything past 64 bits as float.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number >= min && number <= max) {
            return number;
        }
    }
    // Both a wrong type and a number out of range end here.
    Refuse(where, "a whole number from " + std::to_string(min) + " to " + std::to_string(max),
           value);
}

std::uint32_t ReadNumberKey(const std::string& key, std::uint32_t min, const std::string& where) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    // Ten digits at most keep the sum below well within 64 bits. "4294967296" passes this test and
    // is refused by the range check instead.
    const bool digitsOnly = !key.empty() && key.size() <= 10 &&
                            key.find_first_not_of("0123456789") == std::string::npos &&
                            (key.size() == 1 || key[0] != '0');
    std::uint64_t number = 0;
    if (digitsOnly) {
        for (const char c : key) {
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
    // A key that is not all digits leaves number at 0, which min may allow, so digitsOnly has to
    // be tested again.
    if (!digitsOnly || number < min || number > kMax) {
        throw FieldError(where + ": a plain decimal number from " + std::to_string(min) + " to " +
                         std::to_string(kMax));
    }
    return static_cast<std::uint32_t>(number);
}

RecordAnswer ReadAnswer(const Json& value, const std::string& where) {
    const std::string wanted = R"(a status byte (0 to 255, or "0x00" to "0xFF") or "silence")";
    if (value.is_number_unsigned()) {
        return RecordAnswer::Status(static_cast<std::uint8_t>(ReadWhole(value, 0, 255, where)));
    }
    if (!value.is_string()) {
        Refuse(where, wanted, value);
    }
    const auto& text = value.get_ref<const std::string&>();
    if (text == "silence") {
        return RecordAnswer::Silence();
    }
    // "0x" and one or two hex digits: a byte, and nothing that could wrap to one.
    const bool prefixed = text.size() >= 3 && text.size() <= 4 && text[0] == '0' &&
                          (text[1] == 'x' || text[1] == 'X');
    if (!prefixed) {
        Refuse(where, wanted, value);
    }
    // "0x1F" gives 1, then 1 * 16 + 15 = 31. Two digits reach 255 at most, so the final cast drops
    // nothing.
    unsigned status = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0) {
            Refuse(where, wanted, value);
        }
        status = status * 16 + static_cast<unsigned>(digit);
    }
    return RecordAnswer::Status(static_cast<std::uint8_t>(status));
}

// Needed before a loop over the value: the library iterates a lone number as one element, so 5
// would pass for [5].
void ExpectArray(const Json& value, const std::string& where) {
    if (!value.is_array()) {
        Refuse(where, "an array", value);
    }
}

// Needed before items(), which also accepts an array and gives its indexes as keys.
void ExpectObject(const Json& value, const std::string& where) {
    if (!value.is_object()) {
        Refuse(where, "an object", value);
    }
}

}  // namespace verdanthos::sim::fields
