#pragma once

#include <string>
#include <string_view>

namespace host::win32 {

// UTF-8 to UTF-16 up to the first NUL byte; malformed sequences become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);

// UTF-16 to UTF-8, strict: text that is not valid UTF-16 (a lone surrogate) gives empty text.
std::string WideToUtf8(const wchar_t* text);

}  // namespace host::win32
