/*
 * Turns the system's power notices into calls on a receiver through a hidden window. Create stores
 * the object's address in the window's user data and registers for the notices; WindowProc reads
 * the address back and passes each notice to OnPowerBroadcast. Destroy clears that address before
 * anything else goes, so a late notice finds none. The receiver is called with lock_ held, so its
 * callbacks must not call Create or Destroy on this object, which would deadlock.
 */
#include "host/platform/win32/power_event_window.h"

#include "host/platform/win32/text_conversion.h"

#include <cstdio>

namespace host::win32 {

namespace {

constexpr wchar_t kClassName[] = L"PowerEventWindow";
// The class outlives each window, so a later Create must skip registration: registering the same
// name again would fail.
bool g_classRegistered = false;

bool RegisterPowerWindowClass() {
    if (g_classRegistered) return true;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &PowerEventWindow::WindowProcForClass;
    wc.lpszClassName = kClassName;
    if (!::RegisterClassW(&wc)) {
        char line[96];
        std::snprintf(line, sizeof(line), "注册窗口类失败，错误代码: %lu", ::GetLastError());
        PowerLog(line);
        return false;
    }
    g_classRegistered = true;
    PowerLog("窗口类注册成功");
    return true;
}

}  // namespace

std::string FormatPowerLogLine(const SYSTEMTIME& t, const char* level, const std::string& text) {
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return std::string(stamp) + " [" + level + "] [POWER] " + text;
}

void PowerLog(const std::string& text, const char* level) {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    ::OutputDebugStringA(FormatPowerLogLine(now, level, text).c_str());
}

PowerEventWindow::~PowerEventWindow() { Destroy(); }

bool PowerEventWindow::Create(DWORD& registerError) {
    registerError = 0;
    // A repeated Create replaces the old window and its registration instead of leaking them.
    Destroy();
    if (!RegisterPowerWindowClass()) return false;
    HWND window = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window) {
        char line[96];
        std::snprintf(line, sizeof(line), "创建窗口失败，错误代码: %lu", ::GetLastError());
        PowerLog(line);
        return false;
    }
    PowerLog("消息窗口创建成功");
    const std::lock_guard<std::mutex> guard(lock_);
    window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // A message-only window is left out of ordinary broadcasts, so this registration is what
    // brings the power notices to it.
    registration_ = ::RegisterSuspendResumeNotification(window, DEVICE_NOTIFY_WINDOW_HANDLE);
    // The window is kept and the result is still true; only registerError tells the caller that no
    // notices will come.
    if (!registration_) registerError = ::GetLastError();
    else PowerLog("成功注册电源通知");
    return true;
}

void PowerEventWindow::Destroy() {
    HWND window = nullptr;
    HPOWERNOTIFY registration = nullptr;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // Makes a second call harmless, such as the destructor's after an explicit Destroy.
        if (!window_) return;
        // The handles move into locals and the members are cleared under one lock, so of two
        // concurrent callers only one gets to release them.
        window = window_;
        registration = registration_;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        PowerLog("已清除窗口用户数据");
        window_ = nullptr;
        registration_ = nullptr;
    }
    // Destroyed outside the lock: the messages it sends come back to WindowProc.
    PowerLog("销毁窗口");
    // WM_CLOSE may have destroyed the window already while window_ still held its handle. The
    // check skips a second destruction, and the registration is undone below in either case.
    if (::IsWindow(window)) {
        if (::DestroyWindow(window)) {
            PowerLog("窗口销毁成功");
        } else {
            // Saved first, because the logging and formatting calls that follow may change the
            // thread's last error.
            const DWORD error = ::GetLastError();
            char line[96];
            std::snprintf(line, sizeof(line), "销毁窗口失败，错误代码: %lu", error);
            PowerLog(line);
            // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores its own buffer's address here,
            // to be freed with LocalFree; it stays null on failure.
            wchar_t* text = nullptr;
            ::FormatMessageW(
                FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0, nullptr);
            PowerLog("详细错误: " + (text ? WideToUtf8(text) : std::string()));
            if (text) ::LocalFree(text);
        }
    }
    PowerLog("注销电源通知");
    if (registration) {
        if (::UnregisterSuspendResumeNotification(registration)) {
            PowerLog("成功注销电源通知");
        } else {
            char line[96];
            std::snprintf(line, sizeof(line), "注销电源通知失败，错误代码: %lu", ::GetLastError());
            PowerLog(line);
        }
    }
}

LRESULT CALLBACK PowerEventWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // DestroyWindow works only on the thread that made the window, so another thread sends
    // WM_CLOSE to have it run there. The members are left for Destroy to clear.
    if (message == WM_CLOSE) {
        ::DestroyWindow(window);
        return 0;
    }
    if (message != WM_POWERBROADCAST) return ::DefWindowProcW(window, message, wParam, lParam);
    // Null until Create has stored the address, and again once Destroy has cleared it.
    auto* self = reinterpret_cast<PowerEventWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) {
        PowerLog("WM_POWERBROADCAST: handler is null, ignoring event");
        return 0;
    }
    self->OnPowerBroadcast(wParam);
    return 0;
}

void PowerEventWindow::OnPowerBroadcast(WPARAM event) {
    const std::lock_guard<std::mutex> guard(lock_);
    // One wake-up can bring PBT_APMRESUMEAUTOMATIC and then PBT_APMRESUMESUSPEND, so the receiver
    // may hear OnResume twice after a single OnSleep.
    switch (event) {
        case PBT_APMSUSPEND:
            PowerLog("检测到系统睡眠事件");
            receiver_.OnSleep();
            break;
        case PBT_APMRESUMECRITICAL:
            PowerLog("检测到系统关键唤醒事件");
            receiver_.OnResume();
            break;
        case PBT_APMRESUMESUSPEND:
            PowerLog("检测到系统手动唤醒事件");
            receiver_.OnResume();
            break;
        case PBT_APMRESUMEAUTOMATIC:
            PowerLog("检测到系统自动唤醒事件");
            receiver_.OnResume();
            break;
        default: {
            char line[256];
            std::snprintf(line, sizeof(line), "收到未知电源事件: 0x%llX", static_cast<unsigned long long>(event));
            PowerLog(line);
        }
    }
}

}  // namespace host::win32
