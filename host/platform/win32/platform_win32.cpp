/*
 * Supplies the process's start-up needs on Windows: a console for debugging, the arguments as
 * UTF-8, and a single-threaded COM apartment for a thread. COM is set up per thread, so
 * uninitThread belongs on the thread that called initThread.
 */
#include "host/platform/platform.h"

#include "host/platform/win32/text_conversion.h"

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <io.h>
#include <cstdio>
#include <ios>

namespace host::platform {
namespace {

// When the console cannot be opened, `fd` becomes a duplicate of stdout's descriptor instead.
void reopenOnConsole(FILE* stream, int fd) {
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stream) != 0) _dup2(_fileno(stdout), fd);
}

}  // namespace

// The process heap is shared by all threads: there is nothing to bound.
void initProcess() {}

void attachConsole() {
    // A new console is made only under a debugger; otherwise a start without a parent console
    // stays without one.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) {
        if (::AllocConsole()) {
            reopenOnConsole(stdout, 1);
            reopenOnConsole(stderr, 2);
            std::ios::sync_with_stdio();
        }
    }
}

// Parsed afresh from the wide command line, because a narrow argv can lose characters. Index 0,
// the program, is skipped.
std::vector<std::string> commandLineUtf8Args(int, char**) {
    std::vector<std::string> args;
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv) return args;
    for (int i = 1; i < argc; ++i) args.push_back(win32::WideToUtf8(argv[i]));
    ::LocalFree(argv);
    return args;
}

void initThread() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
void uninitThread() { ::CoUninitialize(); }

}  // namespace host::platform
