#include "host/channels/confirm_dialog_layout.h"
#include "host/channels/deep_link_rules.h"
#include "host/channels/network_usage_rules.h"
#include "host/channels/windows_quoting.h"
#include "host/platform/win32/power_event_window.h"
#include "host/platform/win32/single_instance_win32.h"
#include "host/platform/win32/text_conversion.h"

#include <gtest/gtest.h>

#include <shellapi.h>
#include <windows.h>

namespace {

using namespace host::win32;

TEST(Win32Quoting, CommandLineToArgvWReadsEveryArgumentBackWhole) {
    for (const char* arg : {"1.2.3.4:443", "", "a b", "say \"hi\"", "tab\there", "C:\\dir\\ x\\", "back\\\\\"q",
                            "trail\\\\", "\\\\server\\share", "\"", "中 文"}) {
        const std::wstring line = L"udp2raw_mp.exe -r " + Utf8ToWide(host::quoteWindowsArgument(arg)) + L" --fix-gro";
        int argc = 0;
        wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &argc);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(argc, 4) << arg;
        EXPECT_EQ(WideToUtf8(argv[2]), arg);
        EXPECT_EQ(std::wstring(argv[3]), L"--fix-gro");
        ::LocalFree(argv);
    }
}

TEST(Win32TextConversion, Utf8ReplacesMalformedBytesAndWideIsStrict) {
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(Utf8ToWide("doro://open"), L"doro://open");
    EXPECT_EQ(Utf8ToWide("\xE4\xB8\xAD"), L"\x4E2D");
    EXPECT_EQ(Utf8ToWide(std::string_view("ab\0cd", 5)), L"ab") << "up to the first NUL";
    EXPECT_EQ(Utf8ToWide("a\xFF"
                         "b"),
              L"a\xFFFD"
              L"b");
    EXPECT_EQ(WideToUtf8(L"\x4E2D\x6587"), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(WideToUtf8(nullptr), "");
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    EXPECT_EQ(WideToUtf8(lone), "") << "a lone surrogate gives empty text";
}

TEST(Win32SingleInstance, TheNamedMutexMarksTheFirstInstance) {
    ASSERT_TRUE(AcquireSingleInstanceMutex());
    HANDLE again = ::CreateMutexW(nullptr, TRUE, L"{{8VO61Z20-2IZO-416V-9ERU-82R3E6Z30ERU}");
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ::CloseHandle(again);
    EXPECT_FALSE(AcquireSingleInstanceMutex()) << "a second start finds the lock held";
    HANDLE other = ::OpenMutexW(SYNCHRONIZE, FALSE, L"{8VO61Z20-2IZO-416V-9ERU-82R3E6Z30ERU}");
    EXPECT_EQ(other, nullptr) << "one opening brace is another name";
    EXPECT_FALSE(ForwardToRunningInstance("doro://open")) << "no main window here";
}

TEST(Win32SingleInstance, OnlyTaggedCopyDataWithALinkIsTaken) {
    char link[] = "doro://open?utm_source=x";
    const DWORD full = sizeof(link);
    const struct {
        ULONG_PTR tag;
        void* data;
        DWORD size;
        bool taken;
    } cases[] = {
        {kDeepLinkCopyDataTag, link, full, true},     {0x4F52564E, link, full, false},
        {kDeepLinkCopyDataTag, nullptr, full, false}, {kDeepLinkCopyDataTag, link, 0, false},
        {kDeepLinkCopyDataTag, link, 1, false},
    };
    for (const auto& c : cases) {
        COPYDATASTRUCT cds{c.tag, c.size, c.data};
        const std::optional<std::string> got = ReadDeepLinkForwarding(&cds);
        EXPECT_EQ(got.has_value(), c.taken);
        if (got) {
            EXPECT_EQ(*got, "doro://open?utm_source=x");
        }
    }
    EXPECT_FALSE(ReadDeepLinkForwarding(nullptr));
}

TEST(Win32SharedRules, WideningLayoutAndLinksBehaveAsNatively) {
    host::CounterWidener w;
    EXPECT_EQ(w.widen(1, 4'294'967'000u), 4'294'967'000u);
    EXPECT_EQ(w.widen(1, 100), 4'294'967'396u);
    EXPECT_EQ(w.widen(1, 50), 8'589'934'642u);

    struct Empty : host::ConfirmTextMetrics {
        double messageNaturalWidth() const override { return 0; }
        double messageHeight(int) const override { return 0; }
        double confirmTextWidth() const override { return 20; }
        double cancelTextWidth() const override { return 50; }
    } metrics;
    const host::ConfirmDialogLayout l = host::layoutConfirmDialog(metrics);
    EXPECT_EQ(l.cardWidth, 420);
    EXPECT_EQ(l.cardHeight, 184);
    EXPECT_EQ(host::hitTestConfirmDialog(l, l.confirm.left, l.confirm.top), host::DialogElement::Confirm);

    EXPECT_EQ(host::sanitizeDeepLink("doro://open?utm_source=a&x=1"), "doro://open?utm_source=a");
}

}  // namespace

namespace {

struct Recorder : host::win32::PowerEventReceiver {
    std::vector<std::string> events;
    void OnSleep() override { events.push_back("sleep"); }
    void OnResume() override { events.push_back("resume"); }
};

TEST(Win32PowerWindow, BroadcastsBecomeSleepAndResumeUntilTheWindowGoes) {
    Recorder recorder;
    host::win32::PowerEventWindow window(recorder);
    DWORD registerError = 0;
    ASSERT_TRUE(window.Create(registerError));
    HWND hwnd = window.window();
    ASSERT_NE(hwnd, nullptr);
    for (WPARAM event : {4, 18, 7, 10, 6}) ::SendMessageW(hwnd, WM_POWERBROADCAST, event, 0);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"sleep", "resume", "resume", "resume"}));

    window.Destroy();
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(window.window(), nullptr);
    // A listen after a cancel makes a new window of the same class.
    ASSERT_TRUE(window.Create(registerError));
    ::SendMessageW(window.window(), WM_POWERBROADCAST, 4, 0);
    EXPECT_EQ(recorder.events.size(), 5u);
}

TEST(Win32PowerWindow, LogLinesCarryAZeroPaddedLocalTime) {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 4;
    t.wHour = 5;
    t.wMinute = 6;
    t.wSecond = 7;
    t.wMilliseconds = 8;
    EXPECT_EQ(host::win32::FormatPowerLogLine(t, "INFO", "x"), "2026-03-04 05:06:07.008 [INFO] [POWER] x");
}

}  // namespace
