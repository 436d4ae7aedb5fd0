#pragma once

#include <windows.h>

#include <mutex>
#include <string>

namespace host::win32 {

// Where the power window's notices go while the app listens.
class PowerEventReceiver {
public:
    virtual ~PowerEventReceiver() = default;
    virtual void OnSleep() = 0;
    virtual void OnResume() = 0;
};

// The line PowerLog hands to the debugger output: "yyyy-MM-dd HH:mm:ss.zzz [LEVEL] [POWER] text".
std::string FormatPowerLogLine(const SYSTEMTIME& time, const char* level, const std::string& text);
void PowerLog(const std::string& text, const char* level = "INFO");

// A message-only window of the class "PowerEventWindow" registered for suspend and resume
// notifications; WM_POWERBROADCAST becomes OnSleep or OnResume of the receiver. Made on the thread
// whose message loop serves it, and destroyed on that thread.
class PowerEventWindow {
public:
    explicit PowerEventWindow(PowerEventReceiver& receiver) : receiver_(receiver) {}
    ~PowerEventWindow();
    PowerEventWindow(const PowerEventWindow&) = delete;
    PowerEventWindow& operator=(const PowerEventWindow&) = delete;

    // Makes the window and registers it. False when the window cannot be made; `registerError` is
    // the system error of a failed registration (0 when it succeeded).
    bool Create(DWORD& registerError);
    // Unregisters and destroys the window; the receiver hears nothing afterwards.
    void Destroy();
    HWND window() const { return window_; }

    // The window procedure of the class.
    static LRESULT CALLBACK WindowProcForClass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(window, message, wParam, lParam);
    }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnPowerBroadcast(WPARAM event);

    PowerEventReceiver& receiver_;
    std::mutex lock_;
    HWND window_ = nullptr;
    HPOWERNOTIFY registration_ = nullptr;
};

}  // namespace host::win32
