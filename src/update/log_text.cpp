#include "update/log_text.h"

namespace verdanthos {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

bool Continues(std::string_view text, std::size_t at, unsigned char low, unsigned char high) {
    if (at >= text.size()) {
        return false;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence that starts at i (a byte of 0x80 or more),
// or 0 when none does: no overlong form, no surrogate, nothing past U+10FFFF.
std::size_t SequenceAt(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xC2 && lead <= 0xDF) {
        return Continues(text, i + 1, 0x80, 0xBF) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return Continues(text, i + 1, low, high) && Continues(text, i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return Continues(text, i + 1, low, high) && Continues(text, i + 2, 0x80, 0xBF) &&
                       Continues(text, i + 3, 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    return 0;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const std::size_t length = SequenceAt(text, i);
            if (length == 0) {
                // Not UTF-8: a lone byte of 0x80 to 0x9F is a C1 control to a terminal that
                // reads bytes (CSI is 0x9B); any other is only a stray character.
                if (byte <= 0x9F) {
                    AppendHexByte(out, byte);
                } else {
                    out += c;
                }
                ++i;
                continue;
            }
            // U+0080 to U+009F, the C1 controls, written as UTF-8: C2 80 to C2 9F.
            if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                AppendHexByte(out, byte);
                AppendHexByte(out, static_cast<unsigned char>(text[i + 1]));
            } else {
                out.append(text.substr(i, length));
            }
            i += length;
            continue;
        }
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            AppendHexByte(out, byte);
        }
        ++i;
    }
    return out;
}

}  // namespace verdanthos
