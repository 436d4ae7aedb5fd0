// A second host start: makes a Win32Window with the link given as its argument. Exits 0 when the
// window was refused because another instance runs (the link handed over), 1 when it was made.
#include "host/platform/win32/text_conversion.h"
#include "host/platform/win32/win32_window.h"

#include <shellapi.h>
#include <windows.h>

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    host::win32::Win32Window window;
    if (argv && argc > 1) window.SetLaunchLink(host::win32::WideToUtf8(argv[1]));
    if (argv) ::LocalFree(argv);
    if (window.Create(L"doro", {10, 10}, {1280, 720})) return 1;
    return window.IsAlreadyRunning() ? 0 : 2;
}
