/*
 * Passes each outcome from its run's thread to the window as a raw pointer in a posted message:
 * the thread gives up ownership only once the post succeeds, and TakeResult picks it up again.
 */
#include "host/platform/win32/powershell_worker.h"

namespace host::win32 {

PowerShellWorker::~PowerShellWorker() {
    std::vector<std::thread> runs;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Finished threads also stay in runs_ until now, since destroying an unjoined std::thread
        // ends the program.
        runs.swap(runs_);
    }
    for (std::thread& run : runs) run.join();
}

WPARAM PowerShellWorker::Start(const std::wstring& script, DWORD timeoutMs) {
    std::lock_guard<std::mutex> guard(lock_);
    const WPARAM id = nextId_++;
    // Captures copies and not `this`, so a run touches no member and needs no lock.
    runs_.emplace_back([target = target_, message = message_, id, script, timeoutMs] {
        auto run = std::make_unique<PowerShellRun>(RunPowerShell(script, timeoutMs));
        // A window that is gone cannot take the outcome: it is dropped here.
        if (::PostMessageW(target, message, id, reinterpret_cast<LPARAM>(run.get()))) run.release();
    });
    return id;
}

std::unique_ptr<PowerShellRun> PowerShellWorker::TakeResult(LPARAM lParam) {
    return std::unique_ptr<PowerShellRun>(reinterpret_cast<PowerShellRun*>(lParam));
}

}  // namespace host::win32
