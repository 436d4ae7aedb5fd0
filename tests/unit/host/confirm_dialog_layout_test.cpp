/*
 * Tests the confirmation dialog's geometry and input without opening a window. Fake text
 * measurements go into the layout function, which returns the card, message and button rectangles.
 * Hit testing and the input object then work on those rectangles, so the tests take most of their
 * mouse points from the layout. An answer is an optional bool: true for confirm, false for cancel,
 * close or Escape, and empty while nothing is decided. An input object answers once, so a new one
 * is needed for each further decision.
 */
#include "host/channels/confirm_dialog_layout.h"

#include <gtest/gtest.h>

namespace {

using host::ConfirmDialogInput;
using host::DialogElement;
using host::DialogRect;

struct FakeMetrics : host::ConfirmTextMetrics {
    FakeMetrics(double natural = 0, double lineHeight = 0, double lines = 1, double confirm = 0, double cancel = 0)
        : natural(natural), lineHeight(lineHeight), lines(lines), confirm(confirm), cancel(cancel) {}
    double natural, lineHeight, lines, confirm, cancel;
    // Records the width the layout asked the message to wrap at. It is mutable because measuring
    // is const, and -1 means it was never asked.
    mutable int wrappedAt = -1;
    double messageNaturalWidth() const override { return natural; }
    double messageHeight(int width) const override {
        wrappedAt = width;
        return lineHeight * lines;
    }
    double confirmTextWidth() const override { return confirm; }
    double cancelTextWidth() const override { return cancel; }
};

TEST(ConfirmDialogLayout, CardSizeFollowsTheMeasuredTexts) {
    // The wrap width is the natural width rounded up and held within 372 to 512, and the card adds
    // 48: 400.2 gives 401 and 449. The height is the rounded-up text height, at least 20, plus
    // 164: 21.5 gives 22 and 186. Labels of 150 make buttons of 214, so 214 + 12 + 214 + 48 widens
    // the card to 488, while the message still wraps at 372.
    const struct {
        const char* what;
        FakeMetrics m;
        int wrapWidth, cardWidth, cardHeight;
    } cases[] = {
        {"empty message", FakeMetrics(0, 0, 1, 14.2, 40.1), 372, 420, 184},
        {"short message", FakeMetrics(200.3, 21.5, 1, 14.2, 40.1), 372, 420, 186},
        {"long message wraps at 512", FakeMetrics(2000, 21.2, 5, 14.2, 40.1), 512, 560, 270},
        {"message between the bounds", FakeMetrics(400.2, 21, 1, 20, 20), 401, 449, 185},
        {"wide labels widen the card", FakeMetrics(0, 0, 1, 150, 150), 372, 488, 184},
        {"very wide labels stop at 560", FakeMetrics(0, 0, 1, 400, 400), 372, 560, 184},
    };
    for (const auto& c : cases) {
        const host::ConfirmDialogLayout l = host::layoutConfirmDialog(c.m);
        EXPECT_EQ(c.m.wrappedAt, c.wrapWidth) << c.what;
        EXPECT_EQ(l.cardWidth, c.cardWidth) << c.what;
        EXPECT_EQ(l.cardHeight, c.cardHeight) << c.what;
        // The window adds a shadow margin of 7 on each side.
        EXPECT_EQ(l.windowWidth(), c.cardWidth + 14) << c.what;
        EXPECT_EQ(l.windowHeight(), c.cardHeight + 14) << c.what;
    }
}

TEST(ConfirmDialogLayout, RectanglesSitInTheCardShiftedByTheShadow) {
    // A button is its label plus 64, but at least 96: 30 gives 96 and 50 gives 114. Cancel ends at
    // 403, so it starts at 289. A gap of 12 puts confirm's right edge at 277 and its left at 181.
    FakeMetrics m(0, 0, 1, 30, 50);  // message height 20, confirm 96, cancel 114
    const host::ConfirmDialogLayout l = host::layoutConfirmDialog(m);
    EXPECT_EQ(l.card, (DialogRect{7, 7, 427, 191}));
    EXPECT_EQ(l.message, (DialogRect{31, 79, 403, 99}));
    EXPECT_EQ(l.cancel, (DialogRect{289, 127, 403, 167}));
    EXPECT_EQ(l.confirm, (DialogRect{181, 127, 277, 167}));
    EXPECT_EQ(l.close, (DialogRect{379, 15, 411, 47}));

    // Left and top edges belong to a rectangle, right and bottom edges do not.
    EXPECT_EQ(host::hitTestConfirmDialog(l, 181, 127), DialogElement::Confirm);
    EXPECT_EQ(host::hitTestConfirmDialog(l, 277, 127), DialogElement::None);
    EXPECT_EQ(host::hitTestConfirmDialog(l, 289, 166), DialogElement::Cancel);
    EXPECT_EQ(host::hitTestConfirmDialog(l, 289, 167), DialogElement::None);
    EXPECT_EQ(host::hitTestConfirmDialog(l, 379, 15), DialogElement::Close);
    EXPECT_EQ(host::hitTestConfirmDialog(l, 100, 100), DialogElement::None);
}

TEST(ConfirmDialogInput, KeysMoveTheFocusAndAnswerOnce) {
    const host::ConfirmDialogLayout l = host::layoutConfirmDialog(FakeMetrics{});
    using K = ConfirmDialogInput::Key;
    // Focus starts on confirm, so Enter alone gives true. Tab moves it to cancel and a second Tab
    // wraps back.
    const struct {
        std::vector<K> keys;
        std::optional<bool> answer;
    } cases[] = {
        {{K::Enter}, true},
        {{K::Tab, K::Enter}, false},
        {{K::Tab, K::Tab, K::Space}, true},
        {{K::Right, K::Space}, false},
        {{K::Left, K::Left, K::Enter}, true},
        {{K::Escape}, false},
        {{K::Other, K::Other}, std::nullopt},
    };
    for (const auto& c : cases) {
        ConfirmDialogInput input(l);
        std::optional<bool> answer;
        for (K k : c.keys)
            if (auto a = input.key(k)) answer = a;
        EXPECT_EQ(answer, c.answer);
        // Once answered, nothing answers again.
        if (answer) {
            // EXPECT_FALSE on an optional checks that it is empty. An answer of false would fail
            // here.
            EXPECT_FALSE(input.key(K::Enter));
            EXPECT_FALSE(input.leftButtonUp(l.confirm.left, l.confirm.top));
            EXPECT_FALSE(input.dismiss());
        }
    }
}

TEST(ConfirmDialogInput, MouseHoverReleaseAndTheDragArea) {
    const host::ConfirmDialogLayout l = host::layoutConfirmDialog(FakeMetrics{});
    ConfirmDialogInput input(l);
    // The result says whether the hovered element changed, so a second move within the same button
    // returns false.
    EXPECT_TRUE(input.mouseMove(l.cancel.left + 1, l.cancel.top + 1));
    EXPECT_EQ(input.hovered(), DialogElement::Cancel);
    EXPECT_FALSE(input.mouseMove(l.cancel.left + 2, l.cancel.top + 2));
    EXPECT_TRUE(input.mouseLeave());
    EXPECT_FALSE(input.mouseLeave());

    EXPECT_TRUE(input.startsDrag(l.card.left + 60, l.card.top + 10));
    // The drag strip at the top of the card has ended by 48 pixels down, and the close button
    // inside it is left out.
    EXPECT_FALSE(input.startsDrag(l.card.left + 60, l.card.top + 48));
    EXPECT_FALSE(input.startsDrag(l.close.left + 1, l.close.top + 1));
    EXPECT_FALSE(input.startsDrag(1, 1)) << "the shadow margin is outside the card";

    // A release outside every button gives no answer, wherever the press began.
    EXPECT_FALSE(input.leftButtonUp(l.message.left + 1, l.message.top + 1));
    // Compared with false because a real negative answer is expected; an empty optional would not
    // be equal to it.
    EXPECT_EQ(input.leftButtonUp(l.close.left + 1, l.close.top + 1), false);

    ConfirmDialogInput other(l);
    EXPECT_EQ(other.leftButtonUp(l.confirm.left, l.confirm.top), true);
}

}  // namespace
