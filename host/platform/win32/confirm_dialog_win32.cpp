/*
 * Asks a yes/no question in a frameless window drawn with GDI+, and falls back to a system message
 * box when that window cannot be shown. ShowNativeConfirmDialog() measures the texts, computes the
 * layout, creates the window and hands it a DialogState, which the window owns until WM_DESTROY.
 * The window procedure passes keys and mouse events to ConfirmDialogInput, redraws the whole
 * picture when hover or focus changes, and closes the window once there is an answer. GDI+ must be
 * started before a DialogState exists, since its fonts are created with it. The globals have no
 * lock, so calls belong on one thread, which must also pump messages.
 */
#include "host/platform/win32/confirm_dialog_win32.h"

#include "host/channels/confirm_dialog_layout.h"
#include "host/platform/win32/win32_window.h"

#include <windowsx.h>
// GDI+ uses these as its own helpers.
#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include <optional>

namespace host::win32 {

namespace {

namespace G = Gdiplus;

// Set once the window has been drawn and cleared at WM_DESTROY; it limits this kind of dialog to
// one at a time.
HWND g_openDialog = nullptr;
// Zero means that GDI+ is not started. Once set, the token is kept for later dialogs.
ULONG_PTR g_gdiplusToken = 0;
bool g_classRegistered = false;

const G::Color kBrandBlue(255, 0x16, 0x77, 0xFF);
const G::Color kNearBlack(255, 0x18, 0x18, 0x18);

// Takes face, weight and slant from the system's message font but the size from the caller, in
// pixels. The weight becomes a plain bold flag: 700 is bold, 600 is regular.
std::unique_ptr<G::Font> CreateDialogFont(float pixels) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    LOGFONTW face{};
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) face = metrics.lfMessageFont;
    else ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(face), &face);
    int style = G::FontStyleRegular;
    if (face.lfWeight >= FW_BOLD) style |= G::FontStyleBold;
    if (face.lfItalic) style |= G::FontStyleItalic;
    G::FontFamily family(face.lfFaceName);

    std::unique_ptr<G::Font> font;
    if (family.IsAvailable()) {
        font = std::make_unique<G::Font>(&family, pixels, style, G::UnitPixel);
    } else if (const G::FontFamily* sans = G::FontFamily::GenericSansSerif()) {
        font = std::make_unique<G::Font>(sans, pixels, style, G::UnitPixel);
    }
    // A font object can exist and still be unusable, so its status is checked as well as the
    // pointer.
    if (!font || font->GetLastStatus() != G::Ok)
        font = std::make_unique<G::Font>(L"Segoe UI", pixels, style, G::UnitPixel);
    return font;
}

// The initialisers create GDI+ fonts, so constructing this struct requires a started GDI+.
struct Fonts {
    std::unique_ptr<G::Font> message = CreateDialogFont(16);
    std::unique_ptr<G::Font> button = CreateDialogFont(14);
};

using Format = std::unique_ptr<G::StringFormat>;

// GenericTypographic() returns a shared object, so a clone is changed instead. This format leaves
// out the extra margins of the default one, which keeps measured widths close to the text itself.
// Without the NoWrap flag, long messages wrap.
Format MessageFormat() {
    Format format(G::StringFormat::GenericTypographic()->Clone());
    format->SetAlignment(G::StringAlignmentNear);
    format->SetLineAlignment(G::StringAlignmentNear);
    format->SetFormatFlags(format->GetFormatFlags() | G::StringFormatFlagsNoClip);
    return format;
}

// Keeps a label on one line, centred both ways, and ends it with an ellipsis when it does not fit.
Format ButtonFormat() {
    Format format(G::StringFormat::GenericTypographic()->Clone());
    format->SetAlignment(G::StringAlignmentCenter);
    format->SetLineAlignment(G::StringAlignmentCenter);
    format->SetTrimming(G::StringTrimmingEllipsisCharacter);
    format->SetFormatFlags(format->GetFormatFlags() | G::StringFormatFlagsNoWrap | G::StringFormatFlagsNoClip);
    return format;
}

// The texts measured with GDI+ on a 1 x 1 bitmap.
class GdiplusTextMetrics : public ConfirmTextMetrics {
public:
    // Keeps references to the strings and fonts, so they must outlive this object. bitmap_ is
    // declared before graphics_ because graphics_ is built on it.
    GdiplusTextMetrics(const std::wstring& message, const std::wstring& confirm, const std::wstring& cancel,
                       const Fonts& fonts)
        : message_(message),
          confirm_(confirm),
          cancel_(cancel),
          fonts_(fonts),
          bitmap_(1, 1, PixelFormat32bppPARGB),
          graphics_(&bitmap_) {
        // The same hint is used for painting, so that measured and drawn text agree.
        graphics_.SetTextRenderingHint(G::TextRenderingHintAntiAlias);
    }
    // The width of 100000 stands for no limit, so the message breaks only at its own line breaks.
    double messageNaturalWidth() const override {
        return Measure(message_, *fonts_.message, MessageFormat(), 100000).Width;
    }
    // Wraps the message at the given width and returns the height of the resulting lines.
    double messageHeight(int width) const override {
        return Measure(message_, *fonts_.message, MessageFormat(), static_cast<float>(width)).Height;
    }
    double confirmTextWidth() const override { return Measure(confirm_, *fonts_.button, ButtonFormat(), 100000).Width; }
    double cancelTextWidth() const override { return Measure(cancel_, *fonts_.button, ButtonFormat(), 100000).Width; }

private:
    G::RectF Measure(const std::wstring& text, const G::Font& font, const Format& format, float width) const {
        G::RectF box;
        graphics_.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, G::RectF(0, 0, width, 100000),
                                format.get(), &box);
        return box;
    }

    const std::wstring& message_;
    const std::wstring& confirm_;
    const std::wstring& cancel_;
    const Fonts& fonts_;
    G::Bitmap bitmap_;
    // Measuring needs a non-const Graphics, while the measuring methods are const.
    mutable G::Graphics graphics_;
};

// Everything one open dialog needs. Member order matters: input is initialised from layout, so
// layout must come first.
struct DialogState {
    std::wstring message;
    std::wstring confirmText;
    std::wstring cancelText;
    // Holds the receiver until the answer is given, and is null afterwards.
    std::unique_ptr<ConfirmAnswer> pending;
    Fonts fonts;
    ConfirmDialogLayout layout;
    ConfirmDialogInput input{layout};
    bool mouseTracked = false;
};

// Adds the corners clockwise from the top left; GDI+ joins consecutive arcs with straight lines. A
// radius of 8 gives arc boxes of 16 x 16.
void AddRoundedRect(G::GraphicsPath& path, G::RectF r, float radius) {
    const float d = radius * 2;
    path.AddArc(r.X, r.Y, d, d, 180, 90);
    path.AddArc(r.X + r.Width - d, r.Y, d, d, 270, 90);
    path.AddArc(r.X + r.Width - d, r.Y + r.Height - d, d, d, 0, 90);
    path.AddArc(r.X, r.Y + r.Height - d, d, d, 90, 90);
    path.CloseFigure();
}

// A positive inset shrinks the rectangle on all sides and a negative one grows it: a width of 100
// becomes 98 with inset 1 and 110 with inset -5.
G::RectF ToRectF(const DialogRect& r, float inset = 0) {
    return G::RectF(r.left + inset, r.top + inset, r.width() - 2 * inset, r.height() - 2 * inset);
}

void PaintConfirmButton(G::Graphics& g, const DialogState& s, const DialogRect& rect, const std::wstring& label,
                        DialogElement element, bool primary) {
    // The pen is centred on the path, so the 1 pixel inset keeps the 2 pixel focus outline inside
    // the button's rectangle.
    const G::RectF box = ToRectF(rect, 1);
    G::GraphicsPath path;
    AddRoundedRect(path, box, 8);
    if (s.input.hovered() == element) {
        G::SolidBrush fill(primary ? G::Color(255, 0xF0, 0xF6, 0xFF) : G::Color(255, 0xF5, 0xF5, 0xF5));
        g.FillPath(&fill, &path);
    }
    G::Pen outline(primary ? G::Color(255, 0x14, 0x7D, 0xFF) : G::Color(255, 0xDC, 0xDC, 0xDC),
                   s.input.focused() == element ? 2.0f : 1.0f);
    g.DrawPath(&outline, &path);
    G::SolidBrush text(kNearBlack);
    g.DrawString(label.c_str(), static_cast<INT>(label.size()), s.fonts.button.get(), ToRectF(rect),
                 ButtonFormat().get(), &text);
}

// Draws the complete dialog into a 32-bit bitmap and gives it to the layered window, so any visual
// change needs a new call. If the bitmap cannot be created, the window keeps its previous picture.
void RenderConfirmDialog(HWND window, const DialogState& s) {
    const ConfirmDialogLayout& l = s.layout;
    const int width = l.windowWidth();
    const int height = l.windowHeight();
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) {
        ::DeleteDC(memory);
        ::ReleaseDC(nullptr, screen);
        return;
    }
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    {
        // GDI+ draws straight into the memory of the GDI bitmap, with 4 bytes per pixel and
        // premultiplied alpha as UpdateLayeredWindow expects. The enclosing block ends the GDI+
        // objects before GDI draws the icon into the same memory.
        G::Bitmap canvas(width, height, width * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(bits));
        G::Graphics g(&canvas);
        g.SetSmoothingMode(G::SmoothingModeAntiAlias);
        g.SetPixelOffsetMode(G::PixelOffsetModeHighQuality);
        g.SetTextRenderingHint(G::TextRenderingHintAntiAlias);
        // Pixels outside the card and its shadow stay fully transparent.
        g.Clear(G::Color(0, 0, 0, 0));

        G::SolidBrush shadow(G::Color(26, 0xE5, 0xE6, 0xEB));
        // Five translucent shapes are stacked from widest to narrowest. The outermost ring is
        // covered once, about 10% opaque (26/255), and the ring next to the card five times, about
        // 42%. The radius grows with the shape, which keeps the corners concentric.
        for (int grow = 5; grow >= 1; --grow) {
            G::RectF r = ToRectF(l.card, -static_cast<float>(grow));
            G::GraphicsPath path;
            AddRoundedRect(path, r, static_cast<float>(8 + grow));
            g.FillPath(&shadow, &path);
        }
        G::GraphicsPath card;
        // The half pixel inset puts the centre of the 1 pixel border on pixel centres, so its
        // straight edges stay sharp.
        AddRoundedRect(card, ToRectF(l.card, 0.5f), 8);
        G::SolidBrush white(G::Color(255, 255, 255, 255));
        g.FillPath(&white, &card);
        G::Pen border(G::Color(255, 0xE6, 0xE6, 0xE6), 1);
        g.DrawPath(&border, &card);

        G::SolidBrush blue(kBrandBlue);
        const Format title = ButtonFormat();
        // ButtonFormat() returns a new object each time, so this left alignment does not affect
        // the buttons.
        title->SetAlignment(G::StringAlignmentNear);
        // The title starts at 48: the icon's offset of 16, its width of 24 and a gap of 8. It ends
        // 8 pixels before the close button.
        const G::RectF titleBox(static_cast<float>(l.card.left + 48), static_cast<float>(l.card.top),
                                static_cast<float>(l.close.left - 8 - (l.card.left + 48)),
                                static_cast<float>(ConfirmDialogLayout::kHeaderHeight));
        g.DrawString(L"DORO", 4, s.fonts.button.get(), titleBox, title.get(), &blue);
        if (s.input.hovered() == DialogElement::Close) {
            G::GraphicsPath hover;
            AddRoundedRect(hover, ToRectF(l.close), 6);
            G::SolidBrush fill(G::Color(255, 0xF5, 0xF5, 0xF5));
            g.FillPath(&fill, &hover);
        }
        G::Pen cross(kBrandBlue, 1.4f);
        const float cx = (l.close.left + l.close.right) / 2.0f;
        const float cy = (l.close.top + l.close.bottom) / 2.0f;
        g.DrawLine(&cross, cx - 5, cy - 5, cx + 5, cy + 5);
        g.DrawLine(&cross, cx - 5, cy + 5, cx + 5, cy - 5);

        G::SolidBrush text(kNearBlack);
        g.DrawString(s.message.c_str(), static_cast<INT>(s.message.size()), s.fonts.message.get(), ToRectF(l.message),
                     MessageFormat().get(), &text);
        PaintConfirmButton(g, s, l.confirm, s.confirmText, DialogElement::Confirm, true);
        PaintConfirmButton(g, s, l.cancel, s.cancelText, DialogElement::Cancel, false);
    }
    const int iconX = s.layout.card.left + 16;
    const int iconY = s.layout.card.top + 12;
    // Loaded on the first draw and reused. A handle loaded with LR_SHARED belongs to the system
    // and must not be destroyed here.
    static HICON icon = static_cast<HICON>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON, 24, 24, LR_SHARED));
    if (icon) {
        ::DrawIconEx(memory, iconX, iconY, icon, 24, 24, 0, nullptr, DI_NORMAL);
        // GDI drawing does not reliably set the alpha byte, which could leave the icon
        // see-through. Alpha is the fourth byte of a pixel: with a width of 400, the pixel at x
        // 16, y 12 has it at (12 * 400 + 16) * 4 + 3 = 19267. The icon lies on the opaque card, so
        // making its whole square opaque does not show.
        auto* pixels = static_cast<BYTE*>(bits);
        for (int y = iconY; y < iconY + 24 && y < height; ++y)
            for (int x = iconX; x < iconX + 24 && x < width; ++x) pixels[(y * width + x) * 4 + 3] = 255;
    }

    RECT placed{};
    ::GetWindowRect(window, &placed);
    // The window's current position is passed back, so a redraw after a drag does not move it.
    POINT position{placed.left, placed.top};
    SIZE size{width, height};
    POINT origin{0, 0};
    // The constant alpha of 255 leaves transparency to the pixels' own alpha.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::UpdateLayeredWindow(window, screen, &position, &size, memory, &origin, 0, &blend, ULW_ALPHA);
    ::SelectObject(memory, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
}

// No answer means that the input decided nothing, and the dialog stays open. DestroyWindow() runs
// WM_DESTROY, which frees the state, so neither this function nor its callers may use s
// afterwards.
void FinishConfirmDialog(HWND window, DialogState& s, std::optional<bool> answer) {
    if (!answer) return;
    if (s.pending) {
        // Moved out before the call, so WM_DESTROY finds pending empty and does not answer a
        // second time.
        std::unique_ptr<ConfirmAnswer> pending = std::move(s.pending);
        pending->Answer(*answer);
    }
    ::DestroyWindow(window);
}

// Keys without a meaning here become Other and are still passed to the input object.
ConfirmDialogInput::Key KeyOf(WPARAM key) {
    switch (key) {
        case VK_TAB:
            return ConfirmDialogInput::Key::Tab;
        case VK_LEFT:
            return ConfirmDialogInput::Key::Left;
        case VK_RIGHT:
            return ConfirmDialogInput::Key::Right;
        case VK_RETURN:
            return ConfirmDialogInput::Key::Enter;
        case VK_SPACE:
            return ConfirmDialogInput::Key::Space;
        case VK_ESCAPE:
            return ConfirmDialogInput::Key::Escape;
        default:
            return ConfirmDialogInput::Key::Other;
    }
}

LRESULT CALLBACK ConfirmDialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = reinterpret_cast<DialogState*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // There is no state during creation, before the pointer is stored, nor after WM_DESTROY has
    // cleared it; those messages get default handling.
    if (!s) return ::DefWindowProcW(window, message, wParam, lParam);
    // The signed macros preserve negative coordinates. The values have meaning for the mouse
    // messages alone.
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    switch (message) {
        case WM_KEYDOWN: {
            const ConfirmDialogInput::Key key = KeyOf(wParam);
            // Focus is read before the key is handled, so that a redraw happens only if the key
            // moved it. The answer is tested first because finishing frees the state.
            const DialogElement before = s->input.focused();
            const std::optional<bool> answer = s->input.key(key);
            if (answer) {
                FinishConfirmDialog(window, *s, answer);
            } else if (s->input.focused() != before) {
                RenderConfirmDialog(window, *s);
            }
            return 0;
        }
        case WM_CLOSE:
            FinishConfirmDialog(window, *s, s->input.dismiss());
            return 0;
        case WM_MOUSEMOVE:
            // Windows reports leaving once per request, so tracking is requested on the first move
            // and again after WM_MOUSELEAVE resets the flag. Without it the hover colour would
            // stay when the pointer leaves.
            if (!s->mouseTracked) {
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
                s->mouseTracked = ::TrackMouseEvent(&track) != FALSE;
            }
            if (s->input.mouseMove(x, y)) RenderConfirmDialog(window, *s);
            return 0;
        case WM_MOUSELEAVE:
            s->mouseTracked = false;
            if (s->input.mouseLeave()) RenderConfirmDialog(window, *s);
            return 0;
        case WM_LBUTTONDOWN:
            // Reporting the press as one on a title bar makes the system run its own window move,
            // which a frameless window otherwise lacks.
            if (s->input.startsDrag(x, y)) {
                ::ReleaseCapture();
                ::SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
            }
            return 0;
        // Clicks are decided on release, not on press.
        case WM_LBUTTONUP:
            FinishConfirmDialog(window, *s, s->input.leftButtonUp(x, y));
            return 0;
        // The picture comes from UpdateLayeredWindow, so there is nothing to paint, but the region
        // must be validated or WM_PAINT would keep coming.
        case WM_PAINT:
            ::ValidateRect(window, nullptr);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        // Covers a window destroyed without going through FinishConfirmDialog(): the receiver
        // still gets the dismiss answer. The stored pointer is cleared before the state is freed,
        // so later messages cannot reach it.
        case WM_DESTROY: {
            const std::optional<bool> answer = s->input.dismiss();
            if (answer && s->pending) s->pending->Answer(*answer);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            const std::unique_ptr<DialogState> owned(s);
            if (g_openDialog == window) g_openDialog = nullptr;
            return 0;
        }
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

// IsWindow() guards against a stored handle whose window no longer exists.
HWND OpenConfirmDialog() { return g_openDialog && ::IsWindow(g_openDialog) ? g_openDialog : nullptr; }

// Returns true once the dialog is on screen, without waiting for the answer. On false, answer is
// untouched and still the caller's, so another way of asking can use it.
bool ShowNativeConfirmDialog(const std::wstring& message, const std::wstring& confirmText,
                             const std::wstring& cancelText, std::unique_ptr<ConfirmAnswer>& answer) {
    // An open dialog is brought forward and keeps its own question; the new one is not shown here,
    // and AskConfirm() puts it in a message box.
    if (HWND open = OpenConfirmDialog()) {
        ::SetForegroundWindow(open);
        return false;
    }
    if (!g_gdiplusToken) {
        G::GdiplusStartupInput input;
        if (G::GdiplusStartup(&g_gdiplusToken, &input, nullptr) != G::Ok) {
            // Back to zero, so that the next call tries to start GDI+ again.
            g_gdiplusToken = 0;
            return false;
        }
    }
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    if (!g_classRegistered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ConfirmDialogWindowProc;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kConfirmDialogClass;
        // A failed registration leaves the flag false and is tried again by the next call; for
        // this one, creating the window then fails.
        g_classRegistered = ::RegisterClassW(&wc) != 0;
    }
    auto state = std::make_unique<DialogState>();
    state->message = message;
    state->confirmText = confirmText.empty() ? L"OK" : confirmText;
    state->cancelText = cancelText.empty() ? L"Cancel" : cancelText;
    {
        // The metrics refer to the strings inside state, so the defaults for empty labels must be
        // filled in first. They are needed just for this layout.
        GdiplusTextMetrics metrics(state->message, state->confirmText, state->cancelText, state->fonts);
        state->layout = layoutConfirmDialog(metrics);
    }
    // The input was built on the empty layout and is replaced now that the real rectangles are
    // known.
    state->input = ConfirmDialogInput(state->layout);

    POINT cursor{};
    ::GetCursorPos(&cursor);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    // The primary screen's size is the fallback. Normally the work area of the monitor under the
    // cursor is used, which leaves out the taskbar.
    RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (::GetMonitorInfoW(::MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &monitor)) area = monitor.rcWork;
    const int width = state->layout.windowWidth();
    const int height = state->layout.windowHeight();
    // Adding the area's left edge centres the dialog on that monitor: for an area from 1920 to
    // 3840 and a width of 400, x is 1920 + 760 = 2680.
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;

    // WS_EX_LAYERED is what allows per-pixel transparency; WS_EX_TOOLWINDOW keeps the dialog off
    // the taskbar.
    HWND window = ::CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kConfirmDialogClass, L"DORO",
                                    WS_POPUP, x, y, width, height, nullptr, nullptr, instance, nullptr);
    if (!window) return false;
    // Taken over only after the window exists, so the earlier failures leave the receiver with the
    // caller.
    state->pending = std::move(answer);
    DialogState* raw = state.release();  // owned by the window from here, freed at WM_DESTROY
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(raw));
    // Drawn before it is shown, so the window appears with its content.
    RenderConfirmDialog(window, *raw);
    g_openDialog = window;
    ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
    ::SetFocus(window);
    return true;
}

void AskConfirm(const std::wstring& message, const std::wstring& confirmText, const std::wstring& cancelText,
                std::unique_ptr<ConfirmAnswer> answer) {
    // Success moves answer away, so this returns at once and the reply comes later from the
    // window. A null answer also ends here, since nobody would receive the result of a message
    // box.
    if (ShowNativeConfirmDialog(message, confirmText, cancelText, answer) || !answer) return;
    // Unlike the drawn dialog, this call blocks until the user decides. Closing the box returns
    // IDCANCEL and so answers false.
    const int choice = ::MessageBoxW(nullptr, message.c_str(), L"DORO", MB_OKCANCEL | MB_SETFOREGROUND | MB_TOPMOST);
    answer->Answer(choice == IDOK);
}

}  // namespace host::win32
