/*
 * Runs a script in a child process and gathers what it prints through one pipe shared by its
 * output and error streams. The script is encoded for the command line, the child is started, and
 * a second thread drains the pipe while the calling thread waits for the child. That reader works
 * on variables in RunPowerShell's frame, so it must have ended before the function returns.
 */
#include "host/platform/win32/powershell_runner.h"

namespace host::win32 {

namespace {

// Borrowed by the reader thread: the handle and the string must outlive it, and no one else may
// touch the string until it has ended.
struct PipeReader {
    HANDLE pipe;
    std::string* output;
};

DWORD WINAPI ReadPipe(void* parameter) {
    auto* reader = static_cast<PipeReader*>(parameter);
    char buffer[4096];
    DWORD got = 0;
    // Reading ends when the last write end closes, which is why RunPowerShell closes its own copy
    // once the child has started. A cancelled read ends it too.
    while (::ReadFile(reader->pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        reader->output->append(buffer, got);
    return 0;
}

}  // namespace

std::wstring EncodePowerShellCommand(const std::wstring& script) {
    static constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    bytes.reserve(script.size() * 2);
    // Low byte first: "A" (0x0041) becomes 41 00.
    for (wchar_t c : script) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    std::wstring out;
    // Three bytes give four characters, with "=" for missing ones. For 41 00, v is 0x410000, the
    // indexes are 16, 16 and 0, and the result is "QQA=".
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned b0 = static_cast<unsigned char>(bytes[i]);
        const unsigned b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const unsigned b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        const unsigned v = (b0 << 16) | (b1 << 8) | b2;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : L'=');
        out.push_back(i + 2 < bytes.size() ? kAlphabet[v & 63] : L'=');
    }
    return out;
}

std::wstring PowerShellPath() {
    wchar_t system[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system, length) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}

PowerShellRun RunPowerShell(const std::wstring& script, DWORD timeoutMs) {
    PowerShellRun run;
    // Makes both pipe ends inheritable; the read end loses this again below, so the child gets
    // only the write end.
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &sa, 0)) {
        run.outcome = PowerShellRun::Outcome::PipeError;
        run.systemError = ::GetLastError();
        return run;
    }
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);

    const std::wstring program = PowerShellPath();
    // Makes the child write UTF-8, so `output` does not depend on the console's code page. Since
    // this text comes first, a script cannot open with a param block.
    const std::wstring prefix = L"[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; chcp 65001 | Out-Null; ";
    std::wstring line = L"\"" + program +
                        L"\" -NoLogo -NoProfile -NonInteractive -WindowStyle Hidden -EncodedCommand " +
                        EncodePowerShellCommand(prefix + script);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdOutput = write;
    si.hStdError = write;
    si.hStdInput = nullptr;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may modify the command line, so `line` must be writable. Handle inheritance
    // must be on for the child to use the pipe.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                          &pi)) {
        // Read before the handles are closed, as those calls may change it.
        run.systemError = ::GetLastError();
        ::CloseHandle(read);
        ::CloseHandle(write);
        run.outcome = PowerShellRun::Outcome::ProcessError;
        return run;
    }
    ::CloseHandle(write);
    ::CloseHandle(pi.hThread);

    // The output is drained while the process runs, so a large output cannot block it.
    PipeReader state{read, &run.output};
    HANDLE reader = ::CreateThread(nullptr, 0, &ReadPipe, &state, 0, nullptr);
    const DWORD waited = ::WaitForSingleObject(pi.hProcess, timeoutMs);
    // Any result but a finished process counts as a timeout, a failed wait included. Termination
    // is asynchronous, hence the second wait.
    if (waited != WAIT_OBJECT_0) {
        ::TerminateProcess(pi.hProcess, 1);
        ::WaitForSingleObject(pi.hProcess, INFINITE);
        run.outcome = PowerShellRun::Outcome::TimedOut;
    }
    // A process that PowerShell started may still hold the pipe open: stop reading then.
    if (reader && ::WaitForSingleObject(reader, 2000) != WAIT_OBJECT_0) {
        ::CancelSynchronousIo(reader);
        ::WaitForSingleObject(reader, INFINITE);
    }
    if (reader) ::CloseHandle(reader);
    ::CloseHandle(read);
    // A run that was ended keeps TimedOut and an exitCode of 0, along with the output read so far.
    if (run.outcome != PowerShellRun::Outcome::TimedOut) {
        run.outcome = ::GetExitCodeProcess(pi.hProcess, &run.exitCode) ? PowerShellRun::Outcome::Finished
                                                                       : PowerShellRun::Outcome::ExitCodeUnreadable;
    }
    ::CloseHandle(pi.hProcess);
    return run;
}

}  // namespace host::win32
