#pragma once

#include <optional>
#include <string_view>

namespace host {

struct DialogRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    // Holds its left and top edge, not its right and bottom edge.
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const DialogRect&) const = default;
};

// Text sizes in pixels as the platform's fonts measure them: the message in its 16-pixel font, the
// button labels in their 14-pixel font.
class ConfirmTextMetrics {
public:
    virtual ~ConfirmTextMetrics() = default;
    // The message's width on lines that never wrap.
    virtual double messageNaturalWidth() const = 0;
    // The message's height when wrapped at `width`.
    virtual double messageHeight(int width) const = 0;
    virtual double confirmTextWidth() const = 0;
    virtual double cancelTextWidth() const = 0;
};

// The confirm dialog in device pixels. The window is the card plus a 7-pixel shadow margin on
// every side; all rectangles are in window coordinates.
struct ConfirmDialogLayout {
    static constexpr int kShadowMargin = 7;
    static constexpr int kHeaderHeight = 48;

    int cardWidth = 420;
    int cardHeight = 0;
    DialogRect card;
    DialogRect message;
    DialogRect confirm;
    DialogRect cancel;
    DialogRect close;

    int windowWidth() const { return cardWidth + 2 * kShadowMargin; }
    int windowHeight() const { return cardHeight + 2 * kShadowMargin; }
};

ConfirmDialogLayout layoutConfirmDialog(const ConfirmTextMetrics& metrics);

enum class DialogElement { None = 0, Confirm = 1, Cancel = 2, Close = 3 };

DialogElement hitTestConfirmDialog(const ConfirmDialogLayout& layout, int x, int y);

// Keyboard focus, hover and the one answer of an open confirm dialog.
class ConfirmDialogInput {
public:
    enum class Key { Tab, Left, Right, Enter, Space, Escape, Other };

    explicit ConfirmDialogInput(const ConfirmDialogLayout& layout) : layout_(layout) {}

    DialogElement focused() const { return focused_; }
    DialogElement hovered() const { return hovered_; }
    bool answered() const { return answered_; }

    // The answer a key gives, if any. Tab, Left and Right move the focus to the other button.
    std::optional<bool> key(Key key);
    // True when the hovered element changed.
    bool mouseMove(int x, int y);
    bool mouseLeave();
    // A press in the header outside the buttons and the close box moves the dialog.
    bool startsDrag(int x, int y) const;
    // The answer a release gives: on the confirm button true, on cancel or close false.
    std::optional<bool> leftButtonUp(int x, int y);
    // Close, Escape or the window going away: false, unless an answer was given already.
    std::optional<bool> dismiss() { return finish(false); }

private:
    std::optional<bool> finish(bool answer);

    ConfirmDialogLayout layout_;
    DialogElement focused_ = DialogElement::Confirm;
    DialogElement hovered_ = DialogElement::None;
    bool answered_ = false;
};

}  // namespace host
