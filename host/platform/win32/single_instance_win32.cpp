/*
 * Lets the first process hold a named mutex and gives later ones a way to hand their link to its
 * window and bring that window forward. ForwardToRunningInstance and ReadDeepLinkForwarding are
 * the two ends of one message and must agree on the tag and on a size that counts the final zero.
 */
#include "host/platform/win32/single_instance_win32.h"

namespace host::win32 {

namespace {
HANDLE g_instanceMutex = nullptr;  // never closed: the lock ends with the process
}  // namespace

bool AcquireSingleInstanceMutex() {
    // The lock this process already holds is ours: a window made again after a Destroy goes on.
    if (g_instanceMutex) return true;
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, kSingleInstanceMutexName);
    // Must directly follow CreateMutexW, which returns a valid handle even for an existing mutex;
    // only this code tells the cases apart.
    const DWORD error = ::GetLastError();
    if (!mutex) return false;
    if (error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return false;
    }
    g_instanceMutex = mutex;
    return true;
}

std::optional<std::string> ReadDeepLinkForwarding(const COPYDATASTRUCT* data) {
    // A size of 1 is just the final zero and is refused. "abc" arrives with size 4 and yields 3
    // characters.
    if (!data || data->dwData != kDeepLinkCopyDataTag || !data->lpData || data->cbData <= 1) return std::nullopt;
    return std::string(static_cast<const char*>(data->lpData), data->cbData - 1);
}

bool ForwardToRunningInstance(const std::string& link, ForwardRetry retry) {
    HWND window = ::FindWindowW(kHostWindowClass, nullptr);
    // The lookup above is attempt 1, so 3 attempts mean at most 3 lookups and 2 pauses.
    for (int attempt = 1; !window && attempt < retry.attempts; ++attempt) {
        ::Sleep(retry.pauseMs);
        window = ::FindWindowW(kHostWindowClass, nullptr);
    }
    if (!window) return false;
    if (!link.empty()) {
        // A local copy is enough, because SendMessageW returns only after the receiver has handled
        // the message.
        std::string bytes = link;
        COPYDATASTRUCT data{};
        data.dwData = kDeepLinkCopyDataTag;
        data.cbData = static_cast<DWORD>(bytes.size() + 1);
        data.lpData = bytes.data();
        ::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }
    ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
    ::ShowWindow(window, SW_RESTORE);
    ::BringWindowToTop(window);
    return true;
}

}  // namespace host::win32
