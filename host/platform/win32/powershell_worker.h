#pragma once

#include "host/platform/win32/powershell_runner.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host::win32 {

// Runs PowerShell scripts off the window thread. Each run has a thread of its own; when it ends the
// outcome is posted to `target` as `message` with wParam the run's id and lParam the outcome, which
// the window takes over with TakeResult. The destructor waits for the runs still going (each is
// ended at its bound).
class PowerShellWorker {
public:
    PowerShellWorker(HWND target, UINT message) : target_(target), message_(message) {}
    ~PowerShellWorker();
    PowerShellWorker(const PowerShellWorker&) = delete;
    PowerShellWorker& operator=(const PowerShellWorker&) = delete;

    // The id of the new run (never 0).
    WPARAM Start(const std::wstring& script, DWORD timeoutMs = 60'000);

    // The outcome a posted message carries; call it once per message.
    static std::unique_ptr<PowerShellRun> TakeResult(LPARAM lParam);

private:
    HWND target_;
    UINT message_;
    std::mutex lock_;
    WPARAM nextId_ = 1;
    std::vector<std::thread> runs_;
};

}  // namespace host::win32
