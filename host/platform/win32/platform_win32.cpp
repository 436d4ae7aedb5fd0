#include "host/platform/platform.h"

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <io.h>
#include <cstdio>
#include <ios>

namespace host::platform {
namespace {

// Strict conversion: invalid UTF-16 gives empty text.
std::string wideToUtf8(const wchar_t* text) {
    if (!text) return {};
    const int len = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (len <= 1) return {};
    std::string out(static_cast<size_t>(len - 1), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), len, nullptr, nullptr) == 0)
        return {};
    return out;
}

void reopenOnConsole(FILE* stream, int fd) {
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stream) != 0) _dup2(_fileno(stdout), fd);
}

}  // namespace

void attachConsole() {
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) {
        if (::AllocConsole()) {
            reopenOnConsole(stdout, 1);
            reopenOnConsole(stderr, 2);
            std::ios::sync_with_stdio();
        }
    }
}

std::vector<std::string> commandLineUtf8Args(int, char**) {
    std::vector<std::string> args;
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv) return args;
    for (int i = 1; i < argc; ++i) args.push_back(wideToUtf8(argv[i]));
    ::LocalFree(argv);
    return args;
}

void initThread() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
void uninitThread() { ::CoUninitialize(); }

}  // namespace host::platform
