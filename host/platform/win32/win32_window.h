#pragma once

#include <windows.h>

#include <string>

namespace host::win32 {

// The icon of the program and of the main window class.
inline constexpr int kAppIconResource = 101;

// Sets the desktop window manager's dark frame from the user's "AppsUseLightTheme" choice (dark
// when it is 0). When the value cannot be read the frame keeps its current look. True when the
// value was read.
bool ApplyFrameTheme(HWND window);

// A logical (96 DPI) coordinate in physical pixels at `dpi`, truncated toward zero.
int ScaleForDpi(int logical, UINT dpi);

// A top-level window of the class "DoroHostWindow" (kHostWindowClass) holding one child that fills
// its client area. Create runs the single-instance check first: when another host holds the lock
// the link is handed to it and Create fails with IsAlreadyRunning set. The class is registered by
// the first Create and unregistered when the last Win32Window object goes away.
class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Origin and size in logical pixels; true when the window exists and OnCreated agreed.
    bool Create(const std::wstring& title, POINT origin, SIZE size);
    void Destroy();
    bool Show();
    void AttachContent(HWND content);
    void SetQuitWhenClosed(bool quit) { quitWhenClosed_ = quit; }
    RECT ClientArea() const;
    HWND window() const { return window_; }

    void SetLaunchLink(const std::string& link) { launchLink_ = link; }
    std::string TakeLaunchLink() { return std::move(launchLink_); }
    bool IsAlreadyRunning() const { return alreadyRunning_; }

    static int LiveCount();
    static bool ClassRegistered();

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnCreated() { return true; }
    virtual void OnDestroyed() {}
    virtual void HandleDeepLink(const std::string& link) { (void)link; }
    // The DPI of `monitor` (96 where the system cannot tell).
    virtual UINT MonitorDpi(HMONITOR monitor);

private:
    static LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    bool quitWhenClosed_ = false;
    HWND window_ = nullptr;
    HWND content_ = nullptr;
    bool alreadyRunning_ = false;
    std::string launchLink_;
};

}  // namespace host::win32
