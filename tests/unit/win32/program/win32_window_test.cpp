/*
 * Runs real Win32 windows through their life and checks what they report back. TestWindow replaces
 * the virtual hooks of Win32Window, so a test picks the DPI and the outcome of creation and then
 * reads the links, the requested rectangle and the destroy count it recorded. Messages come by
 * SendMessageW from the same thread, from a helper process or from another thread; the last two
 * need the window's own thread to pump messages. The window class is shared by the whole process,
 * so each test must let its windows go before the next one counts on a clean state. A last test
 * looks up resources in the running executable.
 */
#include "host/platform/win32/win32_window.h"
#include "host/platform/win32/single_instance_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using host::win32::Win32Window;

class TestWindow : public Win32Window {
public:
    explicit TestWindow(UINT dpi = 96, bool created = true) : dpi_(dpi), created_(created) {}
    // Destroys the window while the derived part still exists. Once ~Win32Window() runs, virtual
    // calls no longer reach the overrides here, so OnDestroyed() would not be counted.
    ~TestWindow() override { Destroy(); }
    std::vector<std::string> links;
    int destroyed = 0;
    RECT requested{};  // as asked of CreateWindowExW, before the screen bounds it

protected:
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CREATE) {
            const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // CREATESTRUCTW holds a position and a size, while RECT holds edges: x = 15 with cx =
            // 1920 gives right = 1935.
            requested = {cs->x, cs->y, cs->x + cs->cx, cs->y + cs->cy};
        }
        return Win32Window::HandleMessage(hwnd, message, wParam, lParam);
    }
    bool OnCreated() override { return created_; }
    void OnDestroyed() override { ++destroyed; }
    void HandleDeepLink(const std::string& link) override { links.push_back(link); }
    // Ignores the monitor, so the scaling cases give the same numbers on any screen.
    UINT MonitorDpi(HMONITOR) override { return dpi_; }

private:
    UINT dpi_;
    bool created_;
};

RECT WindowRect(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
}

TEST(Win32Window, IsMadeHiddenAtTheMonitorsScaleInTheHostClass) {
    // Position and size are scaled by dpi / 96 and the fraction is dropped. At 168 the factor is
    // 1.75: the origin 10 becomes 17.5 and then 17, the width 1280 becomes 2240, so the right edge
    // is 17 + 2240 = 2257.
    const struct {
        UINT dpi;
        RECT expected;
    } cases[] = {{96, {10, 10, 1290, 730}},
                 {120, {12, 12, 1612, 912}},
                 {144, {15, 15, 1935, 1095}},
                 {168, {17, 17, 2257, 1277}}};
    for (const auto& c : cases) {
        // Made anew in each pass and destroyed at its end, so the lookup by class below cannot
        // meet the window of an earlier pass.
        TestWindow window(c.dpi);
        ASSERT_TRUE(window.Create(L"doro", {10, 10}, {1280, 720})) << c.dpi;
        HWND hwnd = window.window();
        EXPECT_FALSE(::IsWindowVisible(hwnd));
        const RECT& r = window.requested;
        EXPECT_EQ(r.left, c.expected.left) << c.dpi;
        EXPECT_EQ(r.top, c.expected.top) << c.dpi;
        EXPECT_EQ(r.right, c.expected.right) << c.dpi;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.dpi;
        wchar_t cls[64] = {};
        ::GetClassNameW(hwnd, cls, 64);
        EXPECT_EQ(std::wstring(cls), L"DoroHostWindow");
        EXPECT_EQ(::FindWindowW(L"DoroHostWindow", nullptr), hwnd) << "found by class, whatever the title";
        EXPECT_TRUE(Win32Window::ClassRegistered());
        EXPECT_NE(::GetClassLongPtrW(hwnd, GCLP_HICON), 0) << "the program's icon 101";
    }
    EXPECT_EQ(Win32Window::LiveCount(), 0);
    EXPECT_FALSE(Win32Window::ClassRegistered()) << "unregistered with the last window object";
}

TEST(Win32Window, MessagesAreHandledAsTheHostNeeds) {
    TestWindow window;
    ASSERT_TRUE(window.Create(L"doro", {10, 10}, {640, 480}));
    HWND hwnd = window.window();

    // Starts at 1 by 1, so it can only match the client area if the window has resized it.
    HWND content = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 1, 1, hwnd, nullptr, nullptr, nullptr);
    window.AttachContent(content);
    ::SetWindowPos(hwnd, nullptr, 0, 0, 800, 600, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    RECT client = window.ClientArea();
    RECT child{};
    ::GetClientRect(content, &child);
    EXPECT_EQ(child.right, client.right) << "the content follows the client area";
    EXPECT_EQ(child.bottom, client.bottom);

    RECT suggested{40, 50, 1000, 700};
    // wParam carries the new DPI for both axes and lParam the rectangle Windows proposes. The
    // window has to take over exactly that rectangle.
    EXPECT_EQ(::SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
    const RECT r = WindowRect(hwnd);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right, 1000);
    EXPECT_EQ(r.bottom, 700);

    // DefWindowProcW would maximise the window on this message, so the handler has to consume it.
    EXPECT_EQ(::SendMessageW(hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0), 0);
    EXPECT_FALSE(::IsZoomed(hwnd)) << "a double click on the frame does not maximise";

    char link[] = "doro://open?utm_source=x";
    // sizeof(link) is 25: 24 characters and the terminating NUL. The stored link is expected
    // without the NUL.
    COPYDATASTRUCT taken{host::win32::kDeepLinkCopyDataTag, sizeof(link), link};
    COPYDATASTRUCT foreign{0x1234, sizeof(link), link};
    EXPECT_EQ(::SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&taken)), TRUE);
    // The same bytes under another tag must be neither acknowledged nor added to links.
    EXPECT_NE(::SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&foreign)), TRUE);
    EXPECT_EQ(window.links, (std::vector<std::string>{"doro://open?utm_source=x"}));

    // The quit message follows the window's end only when asked for.
    window.SetQuitWhenClosed(true);
    ::DestroyWindow(hwnd);
    EXPECT_EQ(window.window(), nullptr);
    EXPECT_GE(window.destroyed, 1);
    MSG msg{};
    // PM_REMOVE takes the quit message off this thread's queue, so it does not stay there for the
    // tests that follow.
    ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
}

TEST(Win32Window, TheClassGoesWithTheLastObjectEvenWhenItsWindowOutlivedTheDerivedPart) {
    {
        // A bare Win32Window has no derived destructor that calls Destroy() first, so the end of
        // the base object alone has to release the class.
        Win32Window plain;
        ASSERT_TRUE(plain.Create(L"doro", {10, 10}, {640, 480}));
        EXPECT_TRUE(Win32Window::ClassRegistered());
    }
    EXPECT_FALSE(Win32Window::ClassRegistered());
    Win32Window again;
    ASSERT_TRUE(again.Create(L"doro", {10, 10}, {640, 480})) << "the class registers anew";
    EXPECT_TRUE(Win32Window::ClassRegistered());
}

TEST(Win32Window, TheFrameFollowsTheUsersThemeOnlyWhenItCanBeRead) {
    TestWindow window;
    ASSERT_TRUE(window.Create(L"doro", {10, 10}, {640, 480}));
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
    EXPECT_FALSE(host::win32::ApplyFrameTheme(window.window())) << "no value: the frame keeps its look";
    const DWORD dark = 0;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &dark, sizeof(dark)),
              ERROR_SUCCESS);
    EXPECT_TRUE(host::win32::ApplyFrameTheme(window.window()));
    // The same digit as text: only the registry type differs from the value that was accepted
    // before. sizeof counts the terminating NUL, which REG_SZ data should include.
    const wchar_t text[] = L"0";
    ::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_SZ, text, sizeof(text));
    EXPECT_FALSE(host::win32::ApplyFrameTheme(window.window())) << "a value of another type is not read";
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
    // The colourisation notice reads the value again and answers 0.
    EXPECT_EQ(::SendMessageW(window.window(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 0);
}

TEST(Win32Window, ARefusedCreationFailsAndLeavesNoWindow) {
    // OnCreated() returns false here, which has to make Create() fail. IsAlreadyRunning() must
    // stay false, so that this failure can be told from a refused second instance.
    TestWindow window(96, false);
    EXPECT_FALSE(window.Create(L"doro", {10, 10}, {640, 480}));
    EXPECT_FALSE(window.IsAlreadyRunning());
}

TEST(Win32Window, ASecondProcessHandsItsLinkToTheRunningWindowAndGivesUp) {
    TestWindow window;
    ASSERT_TRUE(window.Create(L"doro", {10, 10}, {640, 480}));

    wchar_t self[MAX_PATH] = {};
    std::wstring dir(self, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
    // Keeps the trailing separator, so the file name can be appended directly. Without a
    // separator, npos + 1 wraps to 0 and dir becomes empty.
    dir = dir.substr(0, dir.find_last_of(L"\\/") + 1);
    const std::wstring program = dir + L"doro_second_instance.exe";
    for (const wchar_t* link : {L"doro://open?utm_source=%E4%B8%AD", L""}) {
        // The quotes make the empty link arrive as an empty argument instead of vanishing.
        // CreateProcessW may write to the command line, hence the mutable buffer from data().
        std::wstring line = L"\"" + program + L"\" \"" + link + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(
            ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        // The second process waits in SendMessageW until this thread has handled the link.
        const DWORD deadline = ::GetTickCount() + 20'000;
        // Waits for the process and for messages together. Waiting on the process alone would
        // block both sides, because its SendMessageW is only served when this thread looks for
        // messages.
        for (;;) {
            const DWORD now = ::GetTickCount();
            // Also keeps deadline - now from wrapping around, as both are unsigned.
            ASSERT_LT(now, deadline) << "the second instance did not end";
            const DWORD wait = ::MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, deadline - now, QS_ALLINPUT);
            if (wait == WAIT_OBJECT_0) break;
            MSG msg{};
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        }
        // Preset to a value other than 0, so a failed query cannot pass for the expected code.
        DWORD code = 99;
        ::GetExitCodeProcess(pi.hProcess, &code);
        ::CloseHandle(pi.hProcess);
        ::CloseHandle(pi.hThread);
        EXPECT_EQ(code, 0u) << "refused because this process holds the lock";
    }
    EXPECT_EQ(window.links, (std::vector<std::string>{"doro://open?utm_source=%E4%B8%AD"}))
        << "an empty link only brings the window to the front";
}

TEST(Win32Window, ALinkWaitsForTheMainWindowOfAFirstInstanceStillStarting) {
    std::atomic<bool> stop{false};
    std::vector<std::string> received;
    // The window is created and pumped on this thread because its messages go to the thread that
    // made it. The 400 ms pause lets the forwarding call begin before there is a window to find.
    std::thread firstInstance([&] {
        ::Sleep(400);
        TestWindow window;
        if (!window.Create(L"doro", {10, 10}, {640, 480})) return;
        // The 20 ms timeout lets the loop notice stop even when no message arrives.
        while (!stop) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            MSG msg{};
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        }
        received = window.links;
    });
    const bool forwarded = host::win32::ForwardToRunningInstance("doro://open?late=1");
    stop = true;
    // received is a plain vector written by the thread, so it may only be read after the join.
    firstInstance.join();
    EXPECT_TRUE(forwarded);
    EXPECT_EQ(received, (std::vector<std::string>{"doro://open?late=1"}));
    EXPECT_FALSE(host::win32::ForwardToRunningInstance("doro://open", {2, 10})) << "the window went away";
}

}  // namespace

namespace {

TEST(Win32Resources, TheProgramCarriesItsIconAndManifest) {
    HINSTANCE self = ::GetModuleHandleW(nullptr);
    EXPECT_NE(::LoadIconW(self, MAKEINTRESOURCEW(host::win32::kAppIconResource)), nullptr);
    // Type 24 is RT_MANIFEST, and 1 is the id under which an executable carries its own manifest.
    HRSRC found = ::FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(self, found)));
    // Resource data has no terminating NUL, so the length must come from SizeofResource.
    const std::string manifest(bytes, ::SizeofResource(self, found));
    // These are plain text searches: other spacing or attribute order in the manifest fails the
    // test even if the meaning is the same.
    for (const char* item : {"level=\"requireAdministrator\" uiAccess=\"false\"", ">PerMonitorV2<",
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"})
        EXPECT_NE(manifest.find(item), std::string::npos) << item;
}

}  // namespace
