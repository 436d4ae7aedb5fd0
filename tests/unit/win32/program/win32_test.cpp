#include "host/channels/confirm_dialog_layout.h"
#include "host/channels/deep_link_rules.h"
#include "host/channels/network_usage_rules.h"
#include "host/channels/nrpt_scripts.h"
#include "host/channels/windows_quoting.h"
#include "host/platform/win32/english_input_win32.h"
#include "host/platform/win32/interface_counters_win32.h"
#include "host/platform/win32/power_event_stream.h"
#include "host/platform/win32/power_event_window.h"
#include "host/platform/win32/powershell_runner.h"
#include "host/platform/win32/powershell_worker.h"
#include "host/platform/win32/single_instance_win32.h"
#include "host/platform/win32/text_conversion.h"
#include "host/platform/win32/udp2raw_win32.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <windows.h>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace host::win32;

// Quotes each argument, puts it between two fixed ones and lets Windows split the line again.
// Backslashes matter only in front of a quote: two backslashes and a quote have to be written as
// five backslashes and the quote. A quoted argument that ends in a backslash needs it doubled, or
// the closing quote would be read as text.
TEST(Win32Quoting, CommandLineToArgvWReadsEveryArgumentBackWhole) {
    for (const char* arg : {"1.2.3.4:443", "", "a b", "say \"hi\"", "tab\there", "C:\\dir\\ x\\", "back\\\\\"q",
                            "trail\\\\", "\\\\server\\share", "\"", "中 文"}) {
        const std::wstring line = L"udp2raw_mp.exe -r " + Utf8ToWide(host::quoteWindowsArgument(arg)) + L" --fix-gro";
        int argc = 0;
        wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &argc);
        ASSERT_NE(argv, nullptr);
        // Program, -r, the argument and --fix-gro. More would mean the argument was split; fewer,
        // that the empty one vanished or that an open quote swallowed the flag.
        ASSERT_EQ(argc, 4) << arg;
        EXPECT_EQ(WideToUtf8(argv[2]), arg);
        EXPECT_EQ(std::wstring(argv[3]), L"--fix-gro");
        ::LocalFree(argv);
    }
}

TEST(Win32TextConversion, Utf8ReplacesMalformedBytesAndWideIsStrict) {
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(Utf8ToWide("doro://open"), L"doro://open");
    // The three bytes E4 B8 AD are the UTF-8 form of the single character U+4E2D.
    EXPECT_EQ(Utf8ToWide("\xE4\xB8\xAD"), L"\x4E2D");
    // The view is five characters long, yet the conversion stops after two.
    EXPECT_EQ(Utf8ToWide(std::string_view("ab\0cd", 5)), L"ab") << "up to the first NUL";
    // The literals are split because a hex escape takes every hex digit that follows, and b is
    // one.
    EXPECT_EQ(Utf8ToWide("a\xFF"
                         "b"),
              L"a\xFFFD"
              L"b");
    EXPECT_EQ(WideToUtf8(L"\x4E2D\x6587"), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(WideToUtf8(nullptr), "");
    // 0xD800 is the first half of a surrogate pair and has no second half here. Towards UTF-8 this
    // costs the whole text, while in the other direction a bad byte costs only itself.
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    EXPECT_EQ(WideToUtf8(lone), "") << "a lone surrogate gives empty text";
}

TEST(Win32SingleInstance, TheNamedMutexMarksTheFirstInstance) {
    ASSERT_TRUE(AcquireSingleInstanceMutex());
    // Creating a mutex that exists still gives a valid handle; only the last error tells the two
    // cases apart, so it is read before another call can change it.
    HANDLE again = ::CreateMutexW(nullptr, TRUE, L"{{8VO61Z20-2IZO-416V-9ERU-82R3E6Z30ERU}");
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ::CloseHandle(again);
    EXPECT_TRUE(AcquireSingleInstanceMutex()) << "the process holding the lock may make its window again";
    // OpenMutexW never creates, so null shows that no mutex has this name. The pair with the line
    // above pins the two opening braces as part of the real name.
    HANDLE other = ::OpenMutexW(SYNCHRONIZE, FALSE, L"{8VO61Z20-2IZO-416V-9ERU-82R3E6Z30ERU}");
    EXPECT_EQ(other, nullptr) << "one opening brace is another name";
    EXPECT_FALSE(ForwardToRunningInstance("doro://open", {3, 10})) << "no main window here";
}

TEST(Win32SingleInstance, OnlyTaggedCopyDataWithALinkIsTaken) {
    char link[] = "doro://open?utm_source=x";
    // Counts the terminating NUL, which the link that is read back no longer has.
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
        // The structure's order is tag, size, data, unlike that of the cases above. A wrong tag,
        // no data, no size or room for the NUL alone is each refused.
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
    // A reading lower than the one before counts as one wrap and adds 4294967296. So 100 after
    // 4294967000 gives 4294967396, and 50 after that 100 is a second wrap and gives 8589934642.
    EXPECT_EQ(w.widen(1, 4'294'967'000u), 4'294'967'000u);
    EXPECT_EQ(w.widen(1, 100), 4'294'967'396u);
    EXPECT_EQ(w.widen(1, 50), 8'589'934'642u);

    // Metrics with no message and short labels, so the layout falls back to its smallest card.
    struct Empty : host::ConfirmTextMetrics {
        double messageNaturalWidth() const override { return 0; }
        double messageHeight(int) const override { return 0; }
        double confirmTextWidth() const override { return 20; }
        double cancelTextWidth() const override { return 50; }
    } metrics;
    const host::ConfirmDialogLayout l = host::layoutConfirmDialog(metrics);
    EXPECT_EQ(l.cardWidth, 420);
    EXPECT_EQ(l.cardHeight, 184);
    // The left and top edges belong to the button.
    EXPECT_EQ(host::hitTestConfirmDialog(l, l.confirm.left, l.confirm.top), host::DialogElement::Confirm);

    // A parameter that is not wanted, here x, is dropped and the rest of the link stays.
    EXPECT_EQ(host::sanitizeDeepLink("doro://open?utm_source=a&x=1"), "doro://open?utm_source=a");
}

}  // namespace

namespace {

// Has to outlive the window, which reports to it by reference.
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
    // 4 gives a sleep, 18, 7 and 6 each give a resume, and 10, a change of the power status, gives
    // nothing. Resumes that follow one another are not merged into one.
    for (WPARAM event : {4, 18, 7, 10, 6}) ::SendMessageW(hwnd, WM_POWERBROADCAST, event, 0);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"sleep", "resume", "resume", "resume"}));

    window.Destroy();
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(window.window(), nullptr);
    // A listen after a cancel makes a new window of the same class.
    ASSERT_TRUE(window.Create(registerError));
    ::SendMessageW(window.window(), WM_POWERBROADCAST, 4, 0);
    // Four events from the first window and the sleep from the second.
    EXPECT_EQ(recorder.events.size(), 5u);
}

// Writes into a list outside itself, because the handler owns the sink and the list is still read
// after the sink has been replaced or dropped. An error is stored as its code, a space and its
// message, which is the form the REGISTER_FAILED check looks for.
struct StreamRecorder : host::win32::PowerEventSink {
    explicit StreamRecorder(std::vector<std::string>& seen) : seen(seen) {}
    void Success(const std::string& event) override { seen.push_back(event); }
    void Error(const std::string& code, const std::string& message) override { seen.push_back(code + " " + message); }
    std::vector<std::string>& seen;
};

TEST(Win32PowerStream, AListenSendsBroadcastsToItsSinkUntilTheCancel) {
    std::vector<std::string> first;
    std::vector<std::string> second;
    host::win32::PowerEventStreamHandler handler;
    handler.OnListen(std::make_unique<StreamRecorder>(first));
    HWND hwnd = handler.window();
    ASSERT_NE(hwnd, nullptr);
    for (WPARAM event : {4, 18, 7, 10}) ::SendMessageW(hwnd, WM_POWERBROADCAST, event, 0);
    // Whatever wine answers to the registration, it is either silent or one REGISTER_FAILED first.
    if (!first.empty() && first.front().rfind("REGISTER_FAILED ", 0) == 0) first.erase(first.begin());
    EXPECT_EQ(first, (std::vector<std::string>{"sleep", "resume", "resume"}));

    // A second listen replaces the sink: the first hears nothing more.
    handler.OnListen(std::make_unique<StreamRecorder>(second));
    ::SendMessageW(handler.window(), WM_POWERBROADCAST, 4, 0);
    EXPECT_EQ(first.size(), 3u);
    // Only the last entry is compared, since a failed registration may have put an error in front
    // of it.
    EXPECT_EQ(second.back(), "sleep");

    // Read again, because the second listen may have made a new window.
    hwnd = handler.window();
    handler.OnCancel();
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(handler.window(), nullptr);
    // A count and not a fixed number, for the same possible error entry. The message then goes to
    // a handle that no longer exists, so nothing may be added.
    const size_t heard = second.size();
    ::SendMessageW(hwnd, WM_POWERBROADCAST, 7, 0);
    EXPECT_EQ(second.size(), heard) << "nothing after the cancel";
    // A cancel with no listen active must be accepted without effect.
    handler.OnCancel();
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
    // Month, day and time are padded to two digits and the milliseconds to three, so 8 is written
    // as 008.
    EXPECT_EQ(host::win32::FormatPowerLogLine(t, "INFO", "x"), "2026-03-04 05:06:07.008 [INFO] [POWER] x");
}

}  // namespace

namespace {

std::string ReadStandInLog() {
    std::wstring path = host::win32::Udp2rawProgramPath();
    path = path.substr(0, path.find_last_of(L"\\") + 1) + L"udp2raw_mp.log";
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    char buffer[4096];
    DWORD read = 0;
    ::ReadFile(h, buffer, sizeof(buffer), &read, nullptr);
    ::CloseHandle(h);
    return std::string(buffer, read);
}

TEST(Win32Udp2raw, StartsOursWithTheEndpointAsOneArgumentAndStopsOnlyOurs) {
    const std::wstring program = host::win32::Udp2rawProgramPath();
    ASSERT_NE(::GetFileAttributesW(program.c_str()), INVALID_FILE_ATTRIBUTES);
    const std::wstring conf = host::win32::WriteUdp2rawConf("secret key");
    ASSERT_FALSE(conf.empty());
    const std::wstring parameters = host::win32::BuildUdp2rawParameters("vpn.example:4096", conf);
    // Other processes can read a command line, so the key must not appear there.
    EXPECT_EQ(parameters.find(L"secret"), std::wstring::npos) << "the key is only in the file";
    // Searching backwards from position 0 can match only at the start, so this compares the whole
    // fixed part in front of the file name.
    EXPECT_EQ(parameters.rfind(L"-c -l 127.0.0.1:50001 -r vpn.example:4096 --raw-mode faketcp --cipher-mode xor "
                               L"--fix-gro --conf-file ",
                               0),
              0u);

    host::win32::Udp2rawProcess ours;
    ASSERT_EQ(ours.Start(program, parameters), 0u);
    const DWORD first = ours.ProcessId();
    ASSERT_EQ(ours.Start(program, parameters), 0u) << "a restart ends the earlier one first";
    EXPECT_NE(ours.ProcessId(), first);
    // Null means that the earlier process is gone altogether. If its id can still be opened, a
    // wait of zero must succeed at once, which shows that it has ended.
    HANDLE old = ::OpenProcess(SYNCHRONIZE, FALSE, first);
    if (old) {
        EXPECT_EQ(::WaitForSingleObject(old, 0), static_cast<DWORD>(WAIT_OBJECT_0));
        ::CloseHandle(old);
    }

    // The stand-in writes its command line once it runs.
    for (int i = 0; i < 500 && ReadStandInLog().find("-r vpn.example") == std::string::npos; ++i) ::Sleep(20);

    // A udp2raw that is not ours survives our stop.
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION foreign{};
    // The same program under another parent object, so a stop that went by the program's name
    // would end it too. CreateProcessW may write to the command line, hence a string of its own
    // and not a literal.
    std::wstring line = L"\"" + program + L"\" foreign";
    ASSERT_TRUE(
        ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &foreign));
    EXPECT_TRUE(ours.Stop());
    EXPECT_FALSE(ours.Running());
    EXPECT_FALSE(ours.Stop()) << "nothing of ours is left";
    // A timeout on a wait of zero means that the process is still running.
    EXPECT_EQ(::WaitForSingleObject(foreign.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ::TerminateProcess(foreign.hProcess, 0);
    ::CloseHandle(foreign.hProcess);
    ::CloseHandle(foreign.hThread);
    ::DeleteFileW(conf.c_str());

    // The log shows what really reached the program: the endpoint in one piece and no key.
    const std::string log = ReadStandInLog();
    EXPECT_NE(log.find("-r vpn.example:4096 --raw-mode faketcp"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret key"), std::string::npos);
}

}  // namespace

namespace {

using host::win32::PowerShellRun;

// Puts the stand-in where the runner looks for PowerShell in this wine prefix.
class Win32PowerShell : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        wchar_t self[MAX_PATH] = {};
        std::wstring dir(self, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
        dir = dir.substr(0, dir.find_last_of(L"\\/") + 1);
        const std::wstring target = host::win32::PowerShellPath();
        const std::wstring folder = target.substr(0, target.find_last_of(L"\\"));
        ::CreateDirectoryW(folder.substr(0, folder.find_last_of(L"\\")).c_str(), nullptr);
        ::CreateDirectoryW(folder.c_str(), nullptr);
        ASSERT_TRUE(::CopyFileW((dir + L"powershell.exe").c_str(), target.c_str(), FALSE));
    }
    // Passing null removes a variable. The child programs inherit the environment, so a variable
    // left set would make later runs fail or hang.
    void TearDown() override {
        ::SetEnvironmentVariableW(L"POWERSHELL_STAND_IN_EXIT", nullptr);
        ::SetEnvironmentVariableW(L"POWERSHELL_STAND_IN_HANG", nullptr);
    }
};

TEST_F(Win32PowerShell, TheScriptArrivesEncodedAndTheExitCodeAndOutputComeBack) {
    const std::string script = host::buildNrptSetScript({{"corp.example", {"10.0.0.53"}}});
    const PowerShellRun ok = host::win32::RunPowerShell(host::win32::Utf8ToWide(script + "Write-Output '中文'"));
    ASSERT_EQ(ok.outcome, PowerShellRun::Outcome::Finished);
    EXPECT_EQ(ok.exitCode, 0u);
    EXPECT_NE(ok.output.find("[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; chcp 65001 | Out-Null; "),
              std::string::npos);
    EXPECT_NE(ok.output.find(script + "Write-Output '中文'"), std::string::npos) << ok.output;

    ::SetEnvironmentVariableW(L"POWERSHELL_STAND_IN_EXIT", L"3");
    const PowerShellRun failed = host::win32::RunPowerShell(L"exit 3");
    ASSERT_EQ(failed.outcome, PowerShellRun::Outcome::Finished);
    EXPECT_EQ(failed.exitCode, 3u);
}

TEST_F(Win32PowerShell, ARunPastItsBoundIsEnded) {
    ::SetEnvironmentVariableW(L"POWERSHELL_STAND_IN_HANG", L"1");
    const PowerShellRun hung = host::win32::RunPowerShell(L"Start-Sleep 1000", 300);
    EXPECT_EQ(hung.outcome, PowerShellRun::Outcome::TimedOut);
}

TEST(Win32PowerShellEncoding, EncodedCommandIsBase64OfUtf16le) {
    EXPECT_EQ(host::win32::EncodePowerShellCommand(L""), L"");
    // 'a' is the two bytes 61 00, hence one = of padding, while the six bytes of "dir" need none.
    EXPECT_EQ(host::win32::EncodePowerShellCommand(L"a"), L"YQA=");
    EXPECT_EQ(host::win32::EncodePowerShellCommand(L"dir"), L"ZABpAHIA");
    // Shows the byte order: U+4E2D goes out as 2D 4E. With the high byte first the result would be
    // "Ti0=".
    EXPECT_EQ(host::win32::EncodePowerShellCommand(L"\x4E2D"), L"LU4=");
}

}  // namespace

namespace {

// Messages from WM_APP up are free for a program's own use, so this one does not collide with
// those of the system.
constexpr UINT kRunDone = WM_APP + 1;

// One delivered run, with the thread on which the window procedure received it.
struct Finished {
    WPARAM id;
    DWORD thread;
    std::unique_ptr<PowerShellRun> run;
};
// Global because the window procedure has no pointer to the test; cleared before and after use.
std::vector<Finished> g_finished;

// Takes over the run that the worker sent along in lParam and keeps it for the test. All other
// messages go to the default handling.
LRESULT CALLBACK CollectRuns(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunDone) {
        g_finished.push_back({wParam, ::GetCurrentThreadId(), host::win32::PowerShellWorker::TakeResult(lParam)});
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// Starts one run that hangs and one that ends, pumps messages until both have reported and then
// checks each by its id.
TEST_F(Win32PowerShell, RunsOffTheWindowThreadAndPostTheirOutcomeBack) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CollectRuns;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DoroTestRunCollector";
    ::RegisterClassW(&wc);
    // A message-only window is never shown but still receives what is posted to it.
    HWND window =
        ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    g_finished.clear();
    {
        // Lives in an inner block, so the worker is gone before the window it posts to is
        // destroyed.
        host::win32::PowerShellWorker worker(window, kRunDone);
        const WPARAM hung = worker.Start(L"Start-Sleep 1000", 300);
        const WPARAM ok = worker.Start(L"Write-Output 'done'");
        EXPECT_NE(hung, ok);

        // The window thread keeps serving its messages while both run.
        const DWORD deadline = ::GetTickCount() + 20'000;
        // Each wait lasts at most 100 ms, so the 20-second limit is looked at even when no message
        // comes. Without the dispatch inside, the posted results would never reach CollectRuns.
        while (g_finished.size() < 2 && ::GetTickCount() < deadline) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            MSG msg{};
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        }
        ASSERT_EQ(g_finished.size(), 2u);
        for (const Finished& f : g_finished) {
            EXPECT_EQ(f.thread, ::GetCurrentThreadId());
            ASSERT_TRUE(f.run);
            // The two may finish in either order, so the id decides what is expected and not the
            // position.
            if (f.id == hung) {
                EXPECT_EQ(f.run->outcome, PowerShellRun::Outcome::TimedOut);
            } else {
                EXPECT_EQ(f.id, ok);
                EXPECT_EQ(f.run->outcome, PowerShellRun::Outcome::Finished);
                EXPECT_NE(f.run->output.find("Write-Output 'done'"), std::string::npos) << f.run->output;
            }
        }
    }
    g_finished.clear();
    ::DestroyWindow(window);
}

// Builds an interface table with the given descriptions and received and sent octets. The table
// pointer leads into the returned buffer, so the caller has to keep that buffer as long as the
// table is used. A description must fit into bDescr together with its NUL.
std::unique_ptr<uint64_t[]> InterfaceTable(std::initializer_list<std::pair<const char*, std::pair<DWORD, DWORD>>> rows,
                                           MIB_IFTABLE*& table) {
    // MIB_IFTABLE already holds one row, so this is enough for the given rows and one more.
    const size_t size = sizeof(MIB_IFTABLE) + rows.size() * sizeof(MIB_IFROW);
    // Elements of 64 bits give the alignment the table needs. Adding one covers the remainder of
    // the division: 20 bytes would give 3 elements, 24 bytes.
    auto buffer = std::make_unique<uint64_t[]>(size / sizeof(uint64_t) + 1);
    std::memset(buffer.get(), 0, size);
    table = reinterpret_cast<MIB_IFTABLE*>(buffer.get());
    DWORD index = 0;
    for (const auto& [description, octets] : rows) {
        MIB_IFROW& row = table->table[index];
        // The slot is chosen before the increment, so slot 0 gets the interface index 1.
        row.dwIndex = ++index;
        row.dwDescrLen = static_cast<DWORD>(std::strlen(description) + 1);
        std::memcpy(row.bDescr, description, row.dwDescrLen);
        row.dwInOctets = octets.first;
        row.dwOutOctets = octets.second;
    }
    table->dwNumEntries = index;
    return buffer;
}

// Counts two tables in turn. The packet driver's row begins with the tunnel's name and must still
// be left out, as must the network card.
TEST(Win32InterfaceCounters, OnlyTheTunnelsRowsCountAndWrappedCountersKeepGrowing) {
    InterfaceTableCounters counters;
    MIB_IFTABLE* table = nullptr;
    const auto first = InterfaceTable({{"WireGuard Tunnel", {0xFFFFFFF0u, 100}},
                                       {"WireGuard Tunnel-Npcap Packet Driver (NPCAP)", {5000, 5000}},
                                       {"Intel(R) Ethernet Connection", {7000, 7000}}},
                                      table);
    // Starts at 1 so that totals left unwritten would show.
    uint64_t received = 1;
    uint64_t sent = 1;
    counters.Count(*table, received, sent);
    EXPECT_EQ(received, 0xFFFFFFF0u);
    EXPECT_EQ(sent, 100u);

    const auto wrapped = InterfaceTable({{"WireGuard Tunnel", {0x10, 200}},
                                         {"WireGuard Tunnel-Npcap Packet Driver (NPCAP)", {1, 1}},
                                         {"Intel(R) Ethernet Connection", {1, 1}}},
                                        table);
    counters.Count(*table, received, sent);
    // 0x10 is less than the earlier 0xFFFFFFF0, so 0x100000000 is added. The sent count only rose
    // from 100 to 200 and stays as it is.
    EXPECT_EQ(received, 0x100000010ull) << "the 32-bit counter wrapped once";
    EXPECT_EQ(sent, 200u);

    counters.ResetNetworkHistory();
    counters.Count(*table, received, sent);
    EXPECT_EQ(received, 0x10u) << "a reset forgets the wrap";

    // 7 is a value that neither outcome produces by itself, so totals that were written can be
    // told from totals left alone.
    uint64_t realReceived = 7;
    uint64_t realSent = 7;
    if (counters.GetNetworkUsage(realReceived, realSent)) {
        EXPECT_EQ(realReceived, 0u) << "no tunnel interface on the test machine";
        EXPECT_EQ(realSent, 0u);
    } else {
        EXPECT_EQ(realReceived, 7u) << "an unreadable table leaves the totals alone";
        EXPECT_EQ(realSent, 7u);
    }
}

// The result for a window depends on the input methods of the machine, so the test accepts success
// or either failure, but ties each to its own text.
TEST(Win32EnglishInput, NoViewIsAnErrorAndAWindowGetsOneOfTheAnswers) {
    const EnglishInputAnswer none = SwitchToEnglishInput(nullptr);
    EXPECT_FALSE(none.ok);
    EXPECT_STREQ(none.code, "ERROR");
    EXPECT_STREQ(none.text, "Failed to retrieve native window handle.");

    // DefWindowProcW is enough, as the window is only needed for its handle.
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = ::DefWindowProcW;
    viewClass.hInstance = ::GetModuleHandleW(nullptr);
    viewClass.lpszClassName = L"DoroTestView";
    ::RegisterClassW(&viewClass);
    HWND window = ::CreateWindowExW(0, L"DoroTestView", L"view", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    const EnglishInputAnswer answer = SwitchToEnglishInput(window);
    const std::string text = answer.text;
    if (answer.ok) {
        EXPECT_EQ(text, "Input method switched to Chinese layout with English mode");
    } else if (std::string(answer.code) == "IMM_ERROR") {
        EXPECT_EQ(text, "Cannot get input context");
    } else {
        EXPECT_STREQ(answer.code, "ERROR");
        EXPECT_EQ(text, "Failed to switch to Chinese input method.");
    }
    ::DestroyWindow(window);
}

}  // namespace
