/*
 * Places the parts of the confirm dialog from measured text sizes and turns keys and mouse
 * positions into its one answer. The input object holds its own copy of the layout and hit-tests
 * against that, so mouse positions must be in window coordinates, shadow margin included.
 * Whichever way an answer comes, finish lets only the first one out.
 */
#include "host/channels/confirm_dialog_layout.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

// Rounds up so that a fraction of a pixel never makes a box narrower than its text: 400.2 becomes
// 401.
int roundUp(double v) { return static_cast<int>(std::ceil(v)); }

DialogRect shifted(DialogRect r) {
    constexpr int m = ConfirmDialogLayout::kShadowMargin;
    return {r.left + m, r.top + m, r.right + m, r.bottom + m};
}

}  // namespace

ConfirmDialogLayout layoutConfirmDialog(const ConfirmTextMetrics& metrics) {
    ConfirmDialogLayout l;
    // With 24 pixels of padding on both sides this gives a card of 420 to 560: a natural width of
    // 400.2 gives 401 and a card of 449.
    const int messageWidth = std::clamp(roundUp(metrics.messageNaturalWidth()), 372, 512);
    l.cardWidth = messageWidth + 48;
    const int messageHeight = std::max(20, roundUp(metrics.messageHeight(messageWidth)));
    const int confirmWidth = std::max(96, roundUp(metrics.confirmTextWidth()) + 64);
    const int cancelWidth = std::max(96, roundUp(metrics.cancelTextWidth()) + 64);
    // The 60 is 24 at each side plus the 12 between the buttons. Widening the card here leaves the
    // message height valid, since the message box only gets wider than the width it was measured
    // at.
    if (confirmWidth + cancelWidth + 60 > l.cardWidth) l.cardWidth = confirmWidth + cancelWidth + 60;
    l.cardWidth = std::min(l.cardWidth, 560);
    l.cardHeight = messageHeight + 164;

    const int w = l.cardWidth;
    const int m = messageHeight;
    // From here on rectangles are built relative to the card, then shifted into the window.
    // Downwards: 72 above the message, 28 below it, 40 of buttons, 24 at the bottom, which add up
    // to the 164 in the card height.
    l.message = shifted({24, 72, w - 24, 72 + m});
    l.cancel = shifted({w - 24 - cancelWidth, m + 100, w - 24, m + 140});
    const int confirmRight = w - 24 - cancelWidth - 12;
    l.confirm = shifted({confirmRight - confirmWidth, m + 100, confirmRight, m + 140});
    l.close = shifted({w - 48, 8, w - 16, 40});
    l.card = shifted({0, 0, w, m + 164});
    return l;
}

DialogElement hitTestConfirmDialog(const ConfirmDialogLayout& layout, int x, int y) {
    if (layout.confirm.contains(x, y)) return DialogElement::Confirm;
    if (layout.cancel.contains(x, y)) return DialogElement::Cancel;
    if (layout.close.contains(x, y)) return DialogElement::Close;
    return DialogElement::None;
}

std::optional<bool> ConfirmDialogInput::finish(bool answer) {
    if (answered_) return std::nullopt;
    answered_ = true;
    return answer;
}

std::optional<bool> ConfirmDialogInput::key(Key key) {
    if (answered_) return std::nullopt;
    switch (key) {
        case Key::Tab:
        case Key::Left:
        case Key::Right:
            // Two stops only, so all three keys do the same; the close box never takes the focus.
            focused_ = focused_ == DialogElement::Confirm ? DialogElement::Cancel : DialogElement::Confirm;
            return std::nullopt;
        case Key::Enter:
        case Key::Space:
            return finish(focused_ == DialogElement::Confirm);
        case Key::Escape:
            return finish(false);
        case Key::Other:
            return std::nullopt;
    }
    return std::nullopt;
}

bool ConfirmDialogInput::mouseMove(int x, int y) {
    const DialogElement now = hitTestConfirmDialog(layout_, x, y);
    if (now == hovered_) return false;
    hovered_ = now;
    return true;
}

bool ConfirmDialogInput::mouseLeave() {
    if (hovered_ == DialogElement::None) return false;
    hovered_ = DialogElement::None;
    return true;
}

// The header covers window rows 7 to 54. The close box lies inside it, hence the hit test.
bool ConfirmDialogInput::startsDrag(int x, int y) const {
    return layout_.card.contains(x, y) && y - layout_.card.top < ConfirmDialogLayout::kHeaderHeight &&
           hitTestConfirmDialog(layout_, x, y) == DialogElement::None;
}

std::optional<bool> ConfirmDialogInput::leftButtonUp(int x, int y) {
    switch (hitTestConfirmDialog(layout_, x, y)) {
        case DialogElement::Confirm:
            return finish(true);
        case DialogElement::Cancel:
        case DialogElement::Close:
            return finish(false);
        case DialogElement::None:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace host
