#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace host::win32 {

// The lock of the running host: this name exactly, in the namespace of the current logon.
inline constexpr wchar_t kSingleInstanceMutexName[] = L"{{8VO61Z20-2IZO-416V-9ERU-82R3E6Z30ERU}";
inline constexpr wchar_t kHostWindowClass[] = L"DoroHostWindow";
// dwData of a forwarded deep link.
inline constexpr ULONG_PTR kDeepLinkCopyDataTag = 0x4F52564F;

// Creates the named mutex with initial ownership and keeps it for the life of the process. True
// when this is the first instance (and on every later call in the process that holds it).
bool AcquireSingleInstanceMutex();

// The link a WM_COPYDATA carries: taken only with the tag, data and more than one byte (the link
// and its terminating zero).
std::optional<std::string> ReadDeepLinkForwarding(const COPYDATASTRUCT* data);

// How long a second start looks for the main window of a first instance that holds the lock but
// may not have made its window yet.
struct ForwardRetry {
    int attempts = 30;
    DWORD pauseMs = 100;
};

// Sends `link` (when not empty) to the running main window and brings that window to the front.
// Looks for the window up to `retry.attempts` times, `retry.pauseMs` apart; false when none was
// found.
bool ForwardToRunningInstance(const std::string& link, ForwardRetry retry = {});

}  // namespace host::win32
