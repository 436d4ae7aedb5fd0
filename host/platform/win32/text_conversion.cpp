/*
 * Converts text between UTF-8 and UTF-16 with two calls of the system converter each way: one
 * measures, the next fills a string of that size.
 */
#include "host/platform/win32/text_conversion.h"

#include <windows.h>

#include <cstring>

namespace host::win32 {

std::wstring Utf8ToWide(std::string_view text) {
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // The size is passed because a view need not end in a zero; the count then includes no
    // terminator.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring out(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
    return out;
}

std::string WideToUtf8(const wchar_t* text) {
    if (!text) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // With -1 the count includes the terminating zero: "abc" gives 4 and keeps 3.
    if (length <= 1) return {};
    std::string out(static_cast<size_t>(length - 1), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), length, nullptr, nullptr) == 0)
        return {};
    return out;
}

}  // namespace host::win32
