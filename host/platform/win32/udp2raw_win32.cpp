/*
 * Prepares the command line and key file of a helper program and owns the handle of its elevated
 * process. The path from WriteUdp2rawConf goes into BuildUdp2rawParameters, and Start runs that
 * text with the path from Udp2rawProgramPath.
 */
#include "host/platform/win32/udp2raw_win32.h"

#include "host/channels/windows_quoting.h"
#include "host/platform/win32/text_conversion.h"

#include <shellapi.h>

namespace host::win32 {

std::wstring Udp2rawProgramPath() {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, length);
    const size_t cut = path.find_last_of(L"\\/");
    // The separator goes too: "C:\app\host.exe" leaves "C:\app".
    path = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
    return path + L"\\native\\udp2raw_mp.exe";
}

std::wstring BuildUdp2rawParameters(const std::string& endpoint, const std::wstring& confPath) {
    return L"-c -l 127.0.0.1:50001 -r " + Utf8ToWide(quoteWindowsArgument(endpoint)) +
           L" --raw-mode faketcp --cipher-mode xor --fix-gro --conf-file " +
           Utf8ToWide(quoteWindowsArgument(WideToUtf8(confPath.c_str())));
}

std::wstring WriteUdp2rawConf(const std::string& key) {
    wchar_t folder[MAX_PATH] = {};
    wchar_t file[MAX_PATH] = {};
    // The 0 makes the system pick an unused name and create the file, which is then reopened for
    // writing.
    if (!::GetTempPathW(MAX_PATH, folder) || !::GetTempFileNameW(folder, L"dor", 0, file)) return {};
    HANDLE h = ::CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    const std::string line = "-k " + key + "\n";
    DWORD written = 0;
    const BOOL ok = ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(h);
    // A short write counts as a failure, and the partial file is removed.
    if (!ok || written != line.size()) {
        ::DeleteFileW(file);
        return {};
    }
    return file;
}

DWORD Udp2rawProcess::Start(const std::wstring& program, const std::wstring& parameters) {
    // There is room for one handle, so the earlier process is ended before process_ is
    // overwritten.
    Stop();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // Without this flag hProcess stays empty and Stop would have nothing to end.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    if (!::ShellExecuteExW(&info)) return ::GetLastError();
    if (!info.hProcess) return ERROR_INVALID_HANDLE;
    process_ = info.hProcess;
    return 0;
}

bool Udp2rawProcess::Stop() {
    if (!process_) return false;
    // Read before the termination, so a process that had already exited gives false.
    const bool running = Running();
    if (running) {
        ::TerminateProcess(process_, 0);
        ::WaitForSingleObject(process_, 5000);
    }
    ::CloseHandle(process_);
    process_ = nullptr;
    return running;
}

// A process handle is signaled at exit, so a zero wait that times out means it still runs.
bool Udp2rawProcess::Running() const { return process_ && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

}  // namespace host::win32
