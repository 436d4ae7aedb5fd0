// Stands in for udp2raw_mp.exe: appends its command line (UTF-8) to "udp2raw_mp.log" next to itself
// and waits to be ended; with UDP2RAW_STAND_IN_DIE set it exits with code 1 at once.
#include <windows.h>

#include <string>

int main() {
    if (::GetEnvironmentVariableW(L"UDP2RAW_STAND_IN_DIE", nullptr, 0) > 0) return 1;
    wchar_t self[MAX_PATH] = {};
    std::wstring log(self, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
    log = log.substr(0, log.find_last_of(L"\\/") + 1) + L"udp2raw_mp.log";
    const wchar_t* line = ::GetCommandLineW();
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), size, nullptr, nullptr);
    utf8 += "\n";
    HANDLE h = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    ::CloseHandle(h);
    ::Sleep(INFINITE);
    return 0;
}
