/*
 * Each conversion calls the system twice: once without a buffer to learn the size, once to fill a
 * string of exactly that size. If the sizing call fails, the result is empty.
 */
#include "platform/wide_text.h"

#include "platform/win32_headers.h"

namespace verdanthos::platform {

std::string ToUtf8(std::wstring_view text) {
    // The system call treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), bytes, nullptr, nullptr);
    }
    return utf8;
}

std::wstring ToWide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    // With flags 0, malformed UTF-8 becomes U+FFFD instead of failing the call.
    const int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(chars > 0 ? chars : 0), L'\0');
    if (chars > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), chars);
    }
    return wide;
}

}  // namespace verdanthos::platform
