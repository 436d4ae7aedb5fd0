/*
 * Drives the native confirm dialog with window messages and checks its styles, size, position and
 * the answer it gives. Most tests open it through Open with a Recorded answer, which writes into
 * an Answers owned by the test, so the outcome can still be read after the dialog is gone.
 * SendMessageW returns only once the dialog has handled the message, so the checks can follow at
 * once. Only one dialog can be open at a time, so a test has to end its own before the next one
 * opens.
 */
#include "host/platform/win32/confirm_dialog_win32.h"

#include <gtest/gtest.h>

#include <windows.h>
// GDI+ uses these as its own helpers.
#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using host::win32::ConfirmAnswer;
using host::win32::OpenConfirmDialog;
using host::win32::ShowNativeConfirmDialog;

// A list rather than a flag, so that a missing answer and a second one both show up when it is
// compared with a single value.
struct Answers {
    std::vector<bool> given;
};

// Keeps a reference, so the Answers must outlive the dialog that holds this object.
class Recorded : public ConfirmAnswer {
public:
    explicit Recorded(Answers& answers) : answers_(answers) {}
    void Answer(bool confirmed) override { answers_.given.push_back(confirmed); }

private:
    Answers& answers_;
};

// Returns null when the dialog was refused. Ownership of the answer moves only on success, which
// is why it is passed as a named pointer that can be checked for null afterwards.
HWND Open(Answers& answers, const std::wstring& message = L"Switch to the Tokyo node?",
          const std::wstring& confirm = L"", const std::wstring& cancel = L"") {
    std::unique_ptr<ConfirmAnswer> answer = std::make_unique<Recorded>(answers);
    if (!ShowNativeConfirmDialog(message, confirm, cancel, answer)) return nullptr;
    EXPECT_EQ(answer, nullptr) << "the dialog took the answer over";
    return OpenConfirmDialog();
}

// Turns distances from the window's right and bottom edges into a point counted from its top left
// corner: 71 from the right of a 434-pixel window gives x 363. Mouse messages carry client
// coordinates, so this relies on the client area starting at the window's corner.
POINT Centre(HWND dialog, int xFromRight, int yFromBottom) {
    RECT r{};
    ::GetWindowRect(dialog, &r);
    return {r.right - r.left - xFromRight, r.bottom - r.top - yFromBottom};
}

LPARAM At(POINT p) { return MAKELPARAM(p.x, p.y); }

TEST(Win32Dialog, IsALayeredTopmostToolWindowCentredOnTheWorkArea) {
    Answers answers;
    HWND dialog = Open(answers);
    ASSERT_NE(dialog, nullptr);
    wchar_t cls[64] = {};
    ::GetClassNameW(dialog, cls, 64);
    EXPECT_EQ(std::wstring(cls), L"DoroNativeConfirmDialog");
    // A tool window gets no taskbar button, and a topmost one stays above ordinary windows.
    const LONG_PTR ex = ::GetWindowLongPtrW(dialog, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_LAYERED);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_EQ(::GetWindowLongPtrW(dialog, GWL_STYLE) & WS_POPUP, WS_POPUP);
    EXPECT_TRUE(::IsWindowVisible(dialog));

    RECT r{};
    ::GetWindowRect(dialog, &r);
    // 420 is the card; the other 14 are the 7-pixel margins on its two sides.
    EXPECT_EQ(r.right - r.left, 420 + 14) << "a short question keeps the narrowest card";
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The sum of two edges is twice the centre, so a difference of 1 allows the half pixel left
    // over when the free space is odd.
    EXPECT_LE(std::abs((r.left + r.right) - (work.left + work.right)), 1);
    EXPECT_LE(std::abs((r.top + r.bottom) - (work.top + work.bottom)), 1);

    // A second call while one is open is refused and keeps its answer.
    Answers other;
    std::unique_ptr<ConfirmAnswer> second = std::make_unique<Recorded>(other);
    EXPECT_FALSE(ShowNativeConfirmDialog(L"again?", L"", L"", second));
    EXPECT_NE(second, nullptr);

    ::SendMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(dialog));
    // Closing the dialog without a choice counts as a no, given exactly once.
    EXPECT_EQ(answers.given, std::vector<bool>{false});
    EXPECT_EQ(OpenConfirmDialog(), nullptr);
}

// Answers the system message box titled "DORO" with `g_boxButton` once it is up, from a timer
// that the box's own message loop dispatches.
int g_boxButton = IDOK;
// A global, like g_boxButton, because a timer callback gets no pointer to the test's own data.
std::wstring g_boxText;

// Runs every 50 ms until the box exists. The timer is then ended first, so the button is pressed
// only once.
void CALLBACK AnswerMessageBox(HWND, UINT, UINT_PTR timer, DWORD) {
    // #32770 is the window class of system dialogs, message boxes among them.
    HWND box = ::FindWindowW(L"#32770", L"DORO");
    if (!box) return;
    ::KillTimer(nullptr, timer);
    // In a system message box the control with the id 0xFFFF holds the message. Its text is read
    // before the click is posted, because the box goes away once that click is handled.
    wchar_t text[256] = {};
    ::GetDlgItemTextW(box, 0xFFFF, text, 256);
    g_boxText = text;
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(g_boxButton, BN_CLICKED), 0);
}

TEST(Win32Dialog, ASecondQuestionWhileOneIsOpenIsAskedThroughTheMessageBox) {
    Answers first;
    // Returns with the dialog still open, so the Answers is empty until a key arrives further
    // down.
    host::win32::AskConfirm(L"Switch to the Tokyo node?", L"Switch", L"Stay", std::make_unique<Recorded>(first));
    HWND dialog = OpenConfirmDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(first.given.empty()) << "the dialog answers later";

    for (const int button : {IDOK, IDCANCEL}) {
        Answers second;
        g_boxButton = button;
        g_boxText.clear();
        // The timer has to run before the question is asked, since AskConfirm does not return
        // until the message box is answered.
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, AnswerMessageBox);
        host::win32::AskConfirm(L"Switch to the Osaka node?", L"Switch", L"Stay", std::make_unique<Recorded>(second));
        ::KillTimer(nullptr, timer);
        EXPECT_EQ(second.given, std::vector<bool>{button == IDOK});
        EXPECT_EQ(g_boxText, L"Switch to the Osaka node?");
        EXPECT_EQ(OpenConfirmDialog(), dialog) << "the first dialog stays open";
    }
    ::SendMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0);
    // Enter still confirms the first dialog, so the two message boxes neither answered it nor
    // moved its focus.
    EXPECT_EQ(first.given, std::vector<bool>{true});
}

TEST(Win32Dialog, ALongQuestionWidensTheCardToItsLimitAndWraps) {
    Answers answers;
    std::wstring message;
    for (int i = 0; i < 12; ++i) message += L"Switching the node ends the current connection. ";
    HWND dialog = Open(answers, message);
    ASSERT_NE(dialog, nullptr);
    RECT r{};
    ::GetWindowRect(dialog, &r);
    EXPECT_EQ(r.right - r.left, 560 + 14);
    // 198 pixels is the 184-pixel card that a message needing no more room gets, plus 14 for the
    // margins.
    EXPECT_GT(r.bottom - r.top, 20 + 164 + 14) << "the message wraps onto several lines";
    ::DestroyWindow(dialog);
    EXPECT_EQ(answers.given, std::vector<bool>{false}) << "a destroyed dialog answers false";
}

TEST(Win32Dialog, KeysAndMouseGiveOneAnswer) {
    // Cancel: 24 from the card's right plus the 7-pixel margin; buttons 24 + 7 above the bottom.
    const struct {
        const char* name;
        std::vector<std::pair<UINT, WPARAM>> keys;
        bool clickConfirm;
        bool clickCancel;
        // Empty when the input must leave the dialog open; the loop then destroys it and expects
        // the one false that this gives.
        std::optional<bool> expected;
    } cases[] = {
        {"enter on the first focus", {{WM_KEYDOWN, VK_RETURN}}, false, false, true},
        {"tab then space", {{WM_KEYDOWN, VK_TAB}, {WM_KEYDOWN, VK_SPACE}}, false, false, false},
        {"left twice then enter",
         {{WM_KEYDOWN, VK_LEFT}, {WM_KEYDOWN, VK_RIGHT}, {WM_KEYDOWN, VK_RETURN}},
         false,
         false,
         true},
        {"escape", {{WM_KEYDOWN, VK_ESCAPE}}, false, false, false},
        {"another key", {{WM_KEYDOWN, 'A'}}, false, false, std::nullopt},
        {"click on cancel", {}, false, true, false},
        {"click on confirm", {}, true, false, true},
    };
    for (const auto& c : cases) {
        Answers answers;
        HWND dialog = Open(answers, L"Switch?", L"Switch", L"Stay");
        ASSERT_NE(dialog, nullptr) << c.name;
        // Confirm has the focus at first, so Enter alone gives true, while Tab moves to cancel and
        // Space then gives false.
        for (const auto& [message, key] : c.keys) ::SendMessageW(dialog, message, key, 0);
        // Cancel's centre lies 31 + 40 from the right (its width is at least 96), 31 + 20 from the bottom.
        if (c.clickCancel) ::SendMessageW(dialog, WM_LBUTTONUP, 0, At(Centre(dialog, 31 + 40, 31 + 20)));
        // With cancel at 96 pixels the confirm button ends 139 from the window's right, so 159
        // lies 20 pixels inside it. A much wider cancel label would put this point on cancel
        // instead.
        if (c.clickConfirm) {
            // Left of cancel (at least 96 wide) and the 12-pixel gap lies the confirm button.
            ::SendMessageW(dialog, WM_LBUTTONUP, 0, At(Centre(dialog, 31 + 96 + 12 + 20, 31 + 20)));
        }
        if (c.expected) {
            EXPECT_FALSE(::IsWindow(dialog)) << c.name;
            EXPECT_EQ(answers.given, std::vector<bool>{*c.expected}) << c.name;
        } else {
            EXPECT_TRUE(::IsWindow(dialog)) << c.name;
            EXPECT_TRUE(answers.given.empty()) << c.name;
            ::DestroyWindow(dialog);
            EXPECT_EQ(answers.given, std::vector<bool>{false}) << c.name;
        }
    }
}

}  // namespace

namespace {

namespace G = Gdiplus;

// Saves what the screen shows of `window` as a PNG file.
bool SaveWindowPng(HWND window, const std::wstring& path) {
    RECT r{};
    ::GetWindowRect(window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // The pixels come from the screen and not from the window, so whatever covers the dialog or
    // shows through it is in the picture too.
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    // The earlier object is put back after the copy, because GDI+ must not be given a bitmap that
    // is still selected into a device context, and such a bitmap cannot be deleted either.
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    ::SelectObject(memory, previous);
    bool saved = false;
    {
        // The inner block ends the GDI+ image before the bitmap under it is deleted. GDI+ must
        // already be running, as it is not started here.
        G::Bitmap image(bitmap, nullptr);
        UINT count = 0, bytes = 0;
        G::GetImageEncodersSize(&count, &bytes);
        // Sized in bytes and not in encoders, because the strings that the entries point to lie
        // behind them in the same buffer.
        std::vector<BYTE> buffer(bytes);
        auto* encoders = reinterpret_cast<G::ImageCodecInfo*>(buffer.data());
        G::GetImageEncoders(count, bytes, encoders);
        for (UINT i = 0; i < count; ++i) {
            if (std::wstring(encoders[i].MimeType) == L"image/png")
                saved = image.Save(path.c_str(), &encoders[i].Clsid, nullptr) == G::Ok;
        }
    }
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return saved;
}

// The dialog as people see it, in both languages, short and long, with the focus on cancel, into
// DORO_WIN32_PNG_DIR when the run names one.
TEST(Win32Dialog, IsRenderedToPngInBothLanguages) {
    wchar_t dir[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(L"DORO_WIN32_PNG_DIR", dir, MAX_PATH) == 0) GTEST_SKIP() << "no output folder";
    const struct {
        const wchar_t* name;
        const wchar_t* message;
        const wchar_t* confirm;
        const wchar_t* cancel;
    } shots[] = {
        {L"win32_confirm_en_short", L"Switch to the Tokyo node?", L"Switch", L"Cancel"},
        {L"win32_confirm_en_long",
         L"Switching the node ends the current connection and opens a new one through the node you chose. "
         L"Traffic pauses for a moment while the tunnel is rebuilt.",
         L"Switch node", L"Stay connected"},
        {L"win32_confirm_zh_short", L"切换到东京节点？", L"切换", L"取消"},
        {L"win32_confirm_zh_long",
         L"切换节点会断开当前连接，并通过您选择的节点重新建立连接。重建隧道期间网络会短暂中断，请确认后继续。",
         L"切换节点", L"保持连接"},
    };
    for (const auto& shot : shots) {
        Answers answers;
        HWND dialog = Open(answers, shot.message, shot.confirm, shot.cancel);
        ASSERT_NE(dialog, nullptr);
        ::SendMessageW(dialog, WM_KEYDOWN, VK_TAB, 0);  // the focus on cancel
        EXPECT_TRUE(SaveWindowPng(dialog, std::wstring(dir) + L"\\" + shot.name + L".png"));
        ::SendMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
        // Escape also closes the dialog, which makes room for the next shot.
        EXPECT_EQ(answers.given, std::vector<bool>{false});
    }
}

}  // namespace
