// Stands in for powershell.exe: decodes -EncodedCommand (base64 of UTF-16LE) and prints the script
// as UTF-8, then exits with POWERSHELL_STAND_IN_EXIT (default 0), or waits forever with
// POWERSHELL_STAND_IN_HANG set or a script that asks for "Start-Sleep".
#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Collects six bits per character and gives out a byte whenever eight are there; the first
// character outside the alphabet, such as the = padding, ends it. For "YQA=" the values 24, 16 and
// 0 give the bytes 61 00 in hex.
std::string decodeBase64(const std::wstring& in) {
    static const std::wstring alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (wchar_t c : in) {
        const size_t v = alphabet.find(c);
        if (v == std::wstring::npos) break;
        value = (value << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bits given out earlier stay in value, and the mask cuts them off.
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::wstring script;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wstring(argv[i]) != L"-EncodedCommand") continue;
        const std::string bytes = decodeBase64(argv[i + 1]);
        // Low byte first, so 61 00 becomes 'a'; an odd last byte is dropped.
        for (size_t k = 0; k + 1 < bytes.size(); k += 2)
            script.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[k]) |
                                                  (static_cast<unsigned char>(bytes[k + 1]) << 8)));
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, script.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // The size counts the terminating NUL, which the string's length leaves out.
    std::string utf8(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, script.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    // Text mode would write each line feed as a carriage return and line feed.
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    // Flushed before the possible wait, since a process ended from outside loses its buffered
    // output.
    std::fflush(stdout);
    if (::GetEnvironmentVariableW(L"POWERSHELL_STAND_IN_HANG", nullptr, 0) > 0 ||
        script.find(L"Start-Sleep") != std::wstring::npos)
        ::Sleep(INFINITE);
    wchar_t code[16] = {};
    if (::GetEnvironmentVariableW(L"POWERSHELL_STAND_IN_EXIT", code, 16) > 0) return _wtoi(code);
    return 0;
}
