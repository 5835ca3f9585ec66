// Reading the values of a scenario strictly: whole numbers only where whole numbers are
// meant, every range checked, every shape checked, and every refusal naming where it was
// found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sim/fault_plan.h"

namespace verdanthos::sim::fields {

using Json = nlohmann::json;

// A refused value; what() names its key.
class FieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A key or other text as a message shows it: in JSON quotes, control characters escaped,
// cut short when long.
std::string Quote(std::string_view text);

bool ReadBool(const Json& value, const std::string& where);

// A string of at most maxBytes bytes, taken as it is (control characters too: a device's
// text may hold them, and whatever shows it escapes them).
std::string ReadText(const Json& value, std::size_t maxBytes, const std::string& where);

// A number written without fraction or exponent, from min to max. Floats such as 4.9e19
// or 2000.0 and negative numbers below min are refused, never converted.
std::uint64_t ReadWhole(const Json& value, std::uint64_t min, std::uint64_t max,
                        const std::string& where);

// An object key that is a plain decimal number from min to 4294967295: digits only, no
// sign, blank or leading zero, so "010" and "0x177" are refused rather than read in
// another base, and nothing wraps.
std::uint32_t ReadNumberKey(const std::string& key, std::uint32_t min, const std::string& where);

// A status byte (a number from 0 to 255, or "0x00" to "0xFF") or "silence".
RecordAnswer ReadAnswer(const Json& value, const std::string& where);

void ExpectArray(const Json& value, const std::string& where);
void ExpectObject(const Json& value, const std::string& where);

}  // namespace verdanthos::sim::fields
