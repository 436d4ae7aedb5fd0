/*
 * Creates a top-level window per object and routes the window's messages to that object through a
 * pointer kept in the window's user data. Create passes the single-instance check, registers the
 * shared class when needed and makes the window; MainWindowProc stores the pointer at WM_NCCREATE
 * and from then on calls HandleMessage. Closing can begin in Destroy or with WM_DESTROY, and both
 * paths end in Destroy. A process-wide count of objects decides when the class is unregistered.
 */
#include "host/platform/win32/win32_window.h"

#include "host/platform/win32/single_instance_win32.h"

#include <dwmapi.h>

namespace host::win32 {

namespace {

constexpr DWORD kDarkModeAttribute = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr UINT kDefaultDpi = 96;

// Counts objects, not windows: one that was never given a window still keeps the class registered.
int g_liveWindows = 0;
bool g_classRegistered = false;

// Looked up at run time, so the program also loads where the system lacks the function. It has to
// run during WM_NCCREATE to take effect.
void EnableNonClientScaling(HWND window) {
    HMODULE user32 = ::LoadLibraryW(L"User32.dll");
    if (!user32) return;
    using Fn = BOOL(WINAPI*)(HWND);
    if (auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling"))))
        fn(window);
    ::FreeLibrary(user32);
}

}  // namespace

bool ApplyFrameTheme(HWND window) {
    DWORD light = 1;
    DWORD size = sizeof(light);
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
        return false;
    // The stored value says "light" and the attribute says "dark", so the sense is reversed here.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(window, kDarkModeAttribute, &dark, sizeof(dark));
    return true;
}

// At 144 DPI 100 becomes 150; at 120 DPI 101 becomes 126 (from 126.25) and -101 becomes -126.
int ScaleForDpi(int logical, UINT dpi) { return static_cast<int>(logical * (static_cast<double>(dpi) / kDefaultDpi)); }

Win32Window::Win32Window() { ++g_liveWindows; }

Win32Window::~Win32Window() {
    // Lowered before Destroy, so that the last object's Destroy sees 0 and unregisters the class.
    // The derived part is already gone by now, so a derived OnDestroyed is not reached from here.
    --g_liveWindows;
    Destroy();
}

int Win32Window::LiveCount() { return g_liveWindows; }
bool Win32Window::ClassRegistered() { return g_classRegistered; }

bool Win32Window::Create(const std::wstring& title, POINT origin, SIZE size) {
    // Checked before any window work, so a second start shows no window. With the default retry
    // the forwarding can block for about 3 seconds (30 tries, 100 ms apart), and alreadyRunning_
    // is set whether or not a window was found.
    if (!AcquireSingleInstanceMutex()) {
        ForwardToRunningInstance(launchLink_);
        alreadyRunning_ = true;
        return false;
    }
    // A repeated Create replaces the earlier window. OnDestroyed therefore runs on a first Create
    // too.
    Destroy();
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    if (!g_classRegistered) {
        WNDCLASSW wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = MainWindowProc;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(kAppIconResource));
        wc.lpszClassName = kHostWindowClass;
        g_classRegistered = ::RegisterClassW(&wc) != 0;
    }
    // No window exists yet to ask for its DPI, so the monitor nearest to the origin decides: at
    // 144 DPI a 1280x720 size becomes 1920x1080.
    const UINT dpi = MonitorDpi(::MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST));
    // Messages arrive before this call returns. `this` travels as the creation parameter so that
    // MainWindowProc can set window_ in time for them.
    HWND window = ::CreateWindowExW(0, kHostWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, ScaleForDpi(origin.x, dpi),
                                    ScaleForDpi(origin.y, dpi), ScaleForDpi(size.cx, dpi), ScaleForDpi(size.cy, dpi),
                                    nullptr, nullptr, instance, this);
    if (!window) return false;
    ApplyFrameTheme(window);
    return OnCreated();
}

void Win32Window::Destroy() {
    // Can run twice for one window: once here and again when WM_DESTROY calls Destroy from inside
    // DestroyWindow.
    OnDestroyed();
    content_ = nullptr;
    if (window_) {
        // WM_DESTROY comes back through HandleMessage, which clears the handle and posts the quit.
        HWND window = window_;
        ::DestroyWindow(window);
        // Covers an override of HandleMessage that keeps WM_DESTROY to itself.
        window_ = nullptr;
    }
    // Fails while a window of the class still exists (Destroy from within its WM_DESTROY); the
    // outer Destroy then unregisters.
    if (g_liveWindows == 0 && g_classRegistered && ::UnregisterClassW(kHostWindowClass, ::GetModuleHandleW(nullptr)))
        g_classRegistered = false;
}

// Tells whether the window was visible before the call, so a first show gives false.
bool Win32Window::Show() { return ::ShowWindow(window_, SW_SHOWNORMAL) != 0; }

void Win32Window::AttachContent(HWND content) {
    // Sized here as well, because WM_SIZE comes only with the next change of size.
    content_ = content;
    ::SetParent(content, window_);
    const RECT area = ClientArea();
    ::MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    ::SetFocus(content);
}

RECT Win32Window::ClientArea() const {
    RECT area{};
    if (window_) ::GetClientRect(window_, &area);
    return area;
}

UINT Win32Window::MonitorDpi(HMONITOR monitor) {
    UINT dpi = kDefaultDpi;
    HMODULE shcore = ::LoadLibraryW(L"Shcore.dll");
    if (!shcore) return dpi;
    using Fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    if (auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")))) {
        UINT x = 0, y = 0;
        // Both axes are equal for the effective DPI, so x alone is used; a failed call or a zero
        // leaves 96.
        if (SUCCEEDED(fn(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x != 0) dpi = x;
    }
    ::FreeLibrary(shcore);
    return dpi;
}

LRESULT CALLBACK Win32Window::MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableNonClientScaling(window);
        self->window_ = window;
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    // Messages sent before WM_NCCREATE or after WM_NCDESTROY find no pointer and get the default
    // handling.
    if (auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wParam, lParam);
    return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            // Cleared first, so that the nested Destroy does not call DestroyWindow on a window
            // already being destroyed.
            window_ = nullptr;
            Destroy();
            if (quitWhenClosed_) ::PostQuitMessage(0);
            return 0;
        case WM_SIZE:
            if (content_) {
                const RECT area = ClientArea();
                ::MoveWindow(content_, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
            }
            return 0;
        case WM_ACTIVATE:
            if (content_) ::SetFocus(content_);
            return 0;
        case WM_COPYDATA:
            // TRUE tells the sender that the link was taken; other data falls through to the
            // default handling.
            if (const auto link = ReadDeepLinkForwarding(reinterpret_cast<const COPYDATASTRUCT*>(lParam))) {
                HandleDeepLink(*link);
                return TRUE;
            }
            break;
        case WM_NCDESTROY:
            // Nothing reaches this object from the window any more.
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        // Swallowed, so a double click on the title bar does not maximize or restore the window.
        case WM_NCLBUTTONDBLCLK:
            return 0;
        case WM_DPICHANGED: {
            // The system proposes this rectangle for the new DPI. Applying it brings a WM_SIZE
            // when the size changes, which refits the content.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            ApplyFrameTheme(window);
            return 0;
        default:
            break;
    }
    // window_ is already null for messages after WM_DESTROY, such as WM_NCDESTROY, so the
    // message's own handle stands in.
    return ::DefWindowProcW(window_ ? window_ : window, message, wParam, lParam);
}

}  // namespace host::win32
