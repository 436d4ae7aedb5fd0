#pragma once

#include <windows.h>

#include <string>

namespace host::win32 {

// The script as PowerShell's -EncodedCommand reads it: base64 of its UTF-16LE bytes.
std::wstring EncodePowerShellCommand(const std::wstring& script);

// "<system folder>\WindowsPowerShell\v1.0\powershell.exe".
std::wstring PowerShellPath();

struct PowerShellRun {
    enum class Outcome { Finished, PipeError, ProcessError, TimedOut, ExitCodeUnreadable };
    Outcome outcome = Outcome::ProcessError;
    DWORD systemError = 0;
    DWORD exitCode = 0;
    std::string output;  // standard output and standard error, in the order written
};

// Runs `script` with Windows PowerShell by absolute path, hidden and without a profile, and reads
// all it writes. Blocks the calling thread (run it off the window thread); a run longer than
// `timeoutMs` is ended and reported as TimedOut.
PowerShellRun RunPowerShell(const std::wstring& script, DWORD timeoutMs = 60'000);

}  // namespace host::win32
