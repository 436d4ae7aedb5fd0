/*
 * Checks sets of buttons from three sides: the set itself, the wrapper with exported variants, and
 * the footer of a modal dialog. A variant and a map of props give the set its item count, labels
 * and flags; the set lays out its items by its width, and the items turn pointer, key and
 * accessibility input into a state, a look and a press index. Many checks compare exact colours or
 * pixel widths, so each set gets a fixed size first. Colour changes are animated, which is why the
 * test that follows one runs on a fake clock.
 */
#include "vexa_components/components/m_button/m_button.h"
#include "kit/clock.h"
#include "test_text.h"
#include "vexa_components/components/m_button/m_button_item.h"
#include "vexa_components/components/m_button/modal_footer.h"
#include "vexa_export/components/m_button/m_button_vexa.h"
#include "vexa_export/components/m_button/variants.h"
#include "vexa_export/theme/vexa_theme.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>

using namespace vexa;

namespace {

// Swaps the global clock for one that moves by hand. The destructor resets the instance before the
// clock member is destroyed, also when an ASSERT leaves the test early. Declare it ahead of the
// widgets, so that they are created and destroyed while the fake clock is in place.
struct FakeClockScope {
    kit::FakeClock clock;
    FakeClockScope() { kit::Clock::setInstance(&clock); }
    ~FakeClockScope() { kit::Clock::setInstance(nullptr); }
};

// Takes props in the same map form as the wrapper and shows the set at a fixed width. Layout
// results depend on that width, so tests about room pass their own.
std::unique_ptr<MButton> makeSet(const VariantConfig& variant, const QVariantMap& props,
                                 std::function<void(int)> onPressed = {}, int width = 360) {
    MButtonInputs in;
    in.data = parseButtonData(props.value(S("data")));
    in.disabled = props.value(S("disabled"));
    in.loading = props.value(S("loading"));
    // The forced state stays unset when the key is absent, so pointer and focus decide the state.
    if (props.contains(S("forcedState"))) in.forcedState = props.value(S("forcedState")).toString();
    in.themeMap = vexaTheme();
    in.onPressed = std::move(onPressed);
    auto set = std::make_unique<MButton>(MButtonVariantConfig::fromVariantConfig(variant), std::move(in));
    set->resize(width, 80);
    set->show();
    return set;
}

VariantConfig plainVariant(const QVariantMap& layout, const QVariantMap& itemDefaults = {},
                           const QVariantList& items = {}, const QVariantMap& appearance = {}) {
    return VariantConfig::fromJson(
        {{S("layout"), layout}, {S("appearance"), appearance}, {S("ItemDefaults"), itemDefaults}, {S("Item"), items}});
}

// Sends the enter or leave event straight to the widget, so the result does not depend on where
// the real pointer is.
void hover(QWidget* w, bool in) {
    if (in) {
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
}

// Reads the look the item is heading for, which changes at once with the state. The colour on
// screen during an animation comes from shownLook().
uint fillOf(const MButtonItem* item) { return item->look().fill.rgba(); }

}  // namespace

TEST(MButtonSet, FillsPlaceholdersAndReportsIndicesInReversedRows) {
    QList<int> presses;
    // The count comes as the string "2" while the data holds one label, so the second button gets
    // a numbered placeholder.
    const auto set = makeSet(plainVariant({{S("direction"), S("row-reverse")}}, {{S("itemCount"), S("2")}}),
                             {{S("data"), QVariantList{S("First")}}}, [&](int i) { presses.append(i); });
    ASSERT_EQ(set->count(), 2);
    EXPECT_EQ(set->itemAt(0)->inputs().text, S("First"));
    EXPECT_EQ(set->itemAt(1)->inputs().text, S("按钮2"));
    EXPECT_GT(set->itemAt(0)->geometry().left(), set->itemAt(1)->geometry().left());  // the last is shown first
    // Indices follow the data, not the place on screen: the second button stands on the left in
    // the reversed row and still reports 1.
    QTest::mouseClick(set->itemAt(1), Qt::LeftButton);
    QTest::mouseClick(set->itemAt(0), Qt::LeftButton);
    EXPECT_EQ(presses, (QList<int>{1, 0}));

    // Without a count and without data there is still one button, with the first placeholder.
    const auto none = makeSet(plainVariant({}), {});
    ASSERT_EQ(none->count(), 1);
    EXPECT_EQ(none->itemAt(0)->inputs().text, S("按钮1"));
}

TEST(MButtonSet, TableVariantsShowTheirItemCounts) {
    MButtonVexa copy(button_variants::getVexaVariant(S("toolbar-buttonSet-copy")),
                     {{S("data"), QVariantList{S("A"), S("B")}}}, vexaTheme());
    // The variant's count decides, not the data: two labels give one button here, and below one
    // label gives two buttons.
    EXPECT_EQ(qobject_cast<MButton*>(copy.built())->count(), 1);
    MButtonVexa primary(button_variants::getVexaVariant(S("primary-buttonSet")), {{S("data"), QVariantList{S("A")}}},
                        vexaTheme());
    auto* set = qobject_cast<MButton*>(primary.built());
    ASSERT_EQ(set->count(), 2);
    EXPECT_EQ(set->itemAt(1)->inputs().text, S("按钮2"));
    // Without a press callback the buttons still hover and a press calls nothing.
    primary.resize(300, 60);
    primary.show();
    hover(set->itemAt(1), true);
    EXPECT_TRUE(set->itemAt(1)->isHovered());
    QTest::mouseClick(set->itemAt(1), Qt::LeftButton);
}

TEST(MButtonSet, DisabledAndLoadingFlagsPerButton) {
    int presses = 0;
    // The list of flags is shorter than the set. The third button has no entry and stays enabled.
    const auto set =
        makeSet(plainVariant({}, {{S("itemCount"), 3}}),
                {{S("data"), QVariantList{S("a"), S("b"), S("c")}}, {S("disabled"), QVariantList{false, true}}},
                [&](int) { ++presses; });
    EXPECT_TRUE(set->itemAt(0)->isInteractive());
    EXPECT_FALSE(set->itemAt(1)->isInteractive());
    EXPECT_TRUE(set->itemAt(2)->isInteractive());
    EXPECT_EQ(set->itemAt(1)->cursor().shape(), Qt::ForbiddenCursor);
    EXPECT_EQ(set->itemAt(0)->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(set->itemAt(1), Qt::LeftButton);
    EXPECT_EQ(presses, 0);

    // A single value instead of a list applies to both buttons, and the string "true" counts.
    // Loading puts a button in the disabled state, so it takes no press and leaves the focus order
    // as seen by accessibility tools.
    const auto loading =
        makeSet(plainVariant({}, {{S("itemCount"), 2}}),
                {{S("data"), QVariantList{S("a"), S("b")}}, {S("loading"), S("true")}}, [&](int) { ++presses; });
    for (int i = 0; i < 2; ++i) {
        MButtonItem* item = loading->itemAt(i);
        EXPECT_EQ(item->stateKey(), S("$disabled"));
        QTest::mouseClick(item, Qt::LeftButton);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_TRUE(a->state().disabled);
        EXPECT_FALSE(a->state().focusable);
    }
    EXPECT_EQ(presses, 0);
}

TEST(MButtonItemStates, HoverPressAndDisabledColoursOfThePrimarySet) {
    FakeClockScope fake;
    int presses = 0;
    const auto set = makeSet(button_variants::getVexaVariant(S("primary-buttonSet")),
                             {{S("data"), QVariantList{S("Cancel"), S("OK")}}}, [&](int) { ++presses; });
    MButtonItem* ok = set->itemAt(1);
    EXPECT_EQ(fillOf(ok), 0xFF1677FFu);
    // Hovering changes the state and the target look at once, while the shown colour still has to
    // travel there.
    hover(ok, true);
    EXPECT_EQ(ok->stateKey(), S("$hover"));
    EXPECT_EQ(fillOf(ok), 0xFF2D85FFu);
    // The decoration moves over 120 ms.
    EXPECT_EQ(ok->shownLook().fill.rgba(), 0xFF1677FFu);
    // After 64 of the 120 ms the red part lies strictly between 0x16 and 0x2D. The next 100 ms
    // bring the total to 164, past the end, and the shown colour must then match the target
    // exactly.
    fake.clock.advance(64);
    const QColor mid = ok->shownLook().fill;
    EXPECT_GT(mid.red(), 0x16);
    EXPECT_LT(mid.red(), 0x2D);
    fake.clock.advance(100);
    EXPECT_EQ(ok->shownLook().fill.rgba(), 0xFF2D85FFu);

    // The button is still hovered here, so the colour also shows that the pressed state wins over
    // hover.
    QTest::mousePress(ok, Qt::LeftButton);
    EXPECT_TRUE(ok->isPressed());
    EXPECT_EQ(fillOf(ok), 0xFF146BE6u);
    QTest::mouseRelease(ok, Qt::LeftButton);
    EXPECT_FALSE(ok->isPressed());
    EXPECT_EQ(presses, 1);
    hover(ok, false);
    // No state key means the plain look applies.
    EXPECT_EQ(ok->stateKey(), std::nullopt);
    // A plain pointer move over the button hovers it as well.
    QTest::mouseMove(ok, QPoint(5, 5));
    EXPECT_TRUE(ok->isHovered());
    hover(ok, false);

    // The cancel button keeps its default text colour on hover and darkens when pressed.
    MButtonItem* cancel = set->itemAt(0);
    EXPECT_EQ(cancel->look().borderWidth, 1);
    EXPECT_EQ(cancel->look().border.rgba(), 0xFFC0C4CCu);
    QTest::mousePress(cancel, Qt::LeftButton);
    EXPECT_EQ(fillOf(cancel), 0xFFE6E6E6u);
    QTest::mouseRelease(cancel, Qt::LeftButton);

    const auto disabled = makeSet(button_variants::getVexaVariant(S("primary-buttonSet")),
                                  {{S("data"), QVariantList{S("Cancel"), S("OK")}}, {S("disabled"), true}});
    const QColor dim = disabled->itemAt(1)->look().fill;
    // Disabling keeps the brand colour and lowers its alpha. The mask drops the alpha from the
    // first comparison, and the second allows a small tolerance because QColor stores alpha as an
    // integer.
    EXPECT_EQ(dim.rgb() & 0xFFFFFFu, 0x1677FFu);
    EXPECT_NEAR(dim.alphaF(), 0.4, 1e-3);
}

TEST(MButtonItemStates, ForcedStates) {
    int presses = 0;
    const VariantConfig v = button_variants::getVexaVariant(S("toolbar-buttonSet"));
    // A forced hover fixes the look but not the behaviour: the press below still reaches the
    // callback.
    const auto hovered =
        makeSet(v, {{S("data"), QVariantList{S("Go")}}, {S("forcedState"), S("hover")}}, [&](int) { ++presses; });
    EXPECT_EQ(hovered->itemAt(0)->stateKey(), S("$hover"));
    QTest::mousePress(hovered->itemAt(0), Qt::LeftButton);
    EXPECT_EQ(hovered->itemAt(0)->stateKey(), S("$hover"));  // forced, whatever the pointer does
    QTest::mouseRelease(hovered->itemAt(0), Qt::LeftButton);
    EXPECT_EQ(presses, 1);

    // A forced disabled state does change the behaviour. The click is refused, so the count stays
    // at 1 from the set before.
    const auto disabled =
        makeSet(v, {{S("data"), QVariantList{S("Go")}}, {S("forcedState"), S("disabled")}}, [&](int) { ++presses; });
    EXPECT_FALSE(disabled->itemAt(0)->isInteractive());
    EXPECT_EQ(disabled->itemAt(0)->cursor().shape(), Qt::ForbiddenCursor);
    QTest::mouseClick(disabled->itemAt(0), Qt::LeftButton);
    EXPECT_EQ(presses, 1);

    // A forced focus adds the ring and nothing more. It sets no state key, so a real hover can
    // still take effect beneath it.
    const auto focus = makeSet(v, {{S("data"), QVariantList{S("Go")}}, {S("forcedState"), S("focus")}});
    EXPECT_TRUE(focus->itemAt(0)->showsFocusRing());
    EXPECT_EQ(focus->itemAt(0)->stateKey(), std::nullopt);
    hover(focus->itemAt(0), true);
    EXPECT_EQ(focus->itemAt(0)->stateKey(), S("$hover"));
}

TEST(MButtonItemStates, KeyboardFocusAndActivation) {
    int presses = 0;
    const auto set = makeSet(button_variants::getVexaVariant(S("toolbar-buttonSet")),
                             {{S("data"), QVariantList{S("Go")}}}, [&](int) { ++presses; });
    MButtonItem* item = set->itemAt(0);
    set->activateWindow();
    item->setFocus(Qt::TabFocusReason);
    // The focus event is also sent by hand, so the highlight does not depend on whether the
    // platform activates the window during the run.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(item, &in);
    EXPECT_TRUE(item->hasFocusHighlight());
    EXPECT_TRUE(item->showsFocusRing());
    // The three ways to activate are counted one after another: Return makes 1, Space makes 2 and
    // the accessible press makes 3.
    QTest::keyClick(item, Qt::Key_Return);
    EXPECT_EQ(presses, 1);
    // Space taps on release; a key never shows the pointer's pressed state.
    QTest::keyPress(item, Qt::Key_Space);
    EXPECT_FALSE(item->isPressed());
    EXPECT_EQ(item->stateKey(), std::nullopt);
    QTest::keyRelease(item, Qt::Key_Space);
    EXPECT_EQ(presses, 2);
    EXPECT_FALSE(item->isPressed());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
    ASSERT_TRUE(a && a->actionInterface());
    EXPECT_EQ(a->role(), QAccessible::Button);
    // The button offers no children to accessibility tools; its label is part of the button
    // itself.
    EXPECT_EQ(a->childCount(), 0);
    EXPECT_TRUE(a->state().focusable);
    EXPECT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 3; }));  // the accessible press animates its click
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(item, &out);
    EXPECT_FALSE(item->showsFocusRing());

    // A disabled button answers neither keys nor the accessible press, and says so.
    const auto off = makeSet(button_variants::getVexaVariant(S("toolbar-buttonSet")),
                             {{S("data"), QVariantList{S("Go")}}, {S("disabled"), true}}, [&](int) { ++presses; });
    // The disabled set shares the counter with the first one, so the final count of 3 shows that
    // neither the accessible press nor the two keys got through.
    QAccessibleInterface* offA = QAccessible::queryAccessibleInterface(off->itemAt(0));
    EXPECT_TRUE(offA->state().disabled);
    EXPECT_FALSE(offA->state().focusable);
    offA->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(off->itemAt(0)->isDown());  // an accepted press would be down at once
    QTest::keyClick(off->itemAt(0), Qt::Key_Space);
    QTest::keyClick(off->itemAt(0), Qt::Key_Return);
    EXPECT_EQ(presses, 3);
}

TEST(MButtonItemStates, APressReleasedOutsideDoesNotTap) {
    int presses = 0;
    const auto set = makeSet(button_variants::getVexaVariant(S("toolbar-buttonSet")),
                             {{S("data"), QVariantList{S("Go")}}}, [&](int) { ++presses; });
    MButtonItem* item = set->itemAt(0);
    // The fixed size puts the press at (10, 10) inside the button and the release at (200, 200)
    // outside it.
    item->resize(80, 32);
    QTest::mousePress(item, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(item->isPressed());
    EXPECT_EQ(item->stateKey(), S("$active"));
    // Releasing outside ends the pressed state without a tap. The full click afterwards shows that
    // the item is ready for the next press.
    QTest::mouseRelease(item, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_FALSE(item->isPressed());
    EXPECT_EQ(presses, 0);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(presses, 1);
}

TEST(MButtonItemStates, IdentifiersLabelsAndIcons) {
    const auto set = makeSet(
        plainVariant({}, {{S("itemCount"), 3}}),
        {{S("data"), QVariantList{QVariantMap{{S("text"), S("  ")}, {S("icon"), S("search")}},
                                  QVariantMap{{S("text"), S("Save")}, {S("semanticIdentifier"), S(" save-btn ")}},
                                  QVariantMap{{S("text"), S("Logo")}, {S("icon"), S("logo")}}}}});
    // The identifier is trimmed and becomes the object name, so " save-btn " is found as
    // "save-btn".
    EXPECT_EQ(set->findChild<MButtonItem*>(S("save-btn")), set->itemAt(1));
    // A label of blanks counts as no text, so the icon button has no accessible name.
    EXPECT_TRUE(set->itemAt(0)->accessibleName().isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(set->itemAt(1))->text(QAccessible::Name), S("Save"));
    // The glyph alone: no gap after it, the box is the icon plus the insets.
    const MButtonLook& l = set->itemAt(0)->look();
    // The huge available width keeps the limit out of play, so the result is the item's natural
    // width.
    EXPECT_EQ(set->itemAt(0)->layoutSize(1e9, false).width(), l.iconSize + 2 * l.hPad + 2 * l.borderWidth);
    // "logo" names no glyph and no asset: text only.
    EXPECT_LT(set->itemAt(2)->layoutSize(1e9, false).width(), set->itemAt(0)->layoutSize(1e9, false).width() + 60);
}

TEST(MButtonLayout, RuntimeColumnFallbackAndPreviewWarning) {
    // The set needs 200 px and gets 150 in the three sets below, which makes each of them short of
    // room. How they respond depends on the mode.
    const QVariantMap layout{{S("minWidth"), S("200px")}, {S("gap"), 8}};
    const auto runtime = makeSet(plainVariant(layout, {{S("itemCount"), 2}}, {}, {{S("mode"), S("runtime")}}),
                                 {{S("data"), QVariantList{S("a"), S("b")}}}, {}, 150);
    EXPECT_TRUE(runtime->isShortOfRoom());
    EXPECT_EQ(runtime->effectiveDirection(), S("column"));
    EXPECT_GT(runtime->itemAt(1)->geometry().top(), runtime->itemAt(0)->geometry().top());
    EXPECT_FALSE(runtime->showsSpaceWarning());

    QVariantMap reversed = layout;
    reversed.insert(S("direction"), S("row-reverse"));
    // No mode is given here, and the set still changes to a column, keeping the reversed order.
    const auto rev =
        makeSet(plainVariant(reversed, {{S("itemCount"), 2}}), {{S("data"), QVariantList{S("a"), S("b")}}}, {}, 150);
    EXPECT_EQ(rev->effectiveDirection(), S("column-reverse"));

    const auto preview = makeSet(plainVariant(layout, {{S("itemCount"), 2}}, {}, {{S("mode"), S("preview")}}),
                                 {{S("data"), QVariantList{S("a"), S("b")}}}, {}, 150);
    // The preview keeps the row and lays a warning over it instead. The warning lets mouse events
    // through, so the buttons beneath can still be reached.
    EXPECT_EQ(preview->effectiveDirection(), S("row"));
    EXPECT_TRUE(preview->showsSpaceWarning());
    EXPECT_EQ(preview->findChild<QWidget*>(S("mbutton-space-warning"))->testAttribute(Qt::WA_TransparentForMouseEvents),
              true);

    // With 300 px the minimum of 200 fits, so the row stays.
    const auto roomy =
        makeSet(plainVariant(layout, {{S("itemCount"), 2}}), {{S("data"), QVariantList{S("a"), S("b")}}}, {}, 300);
    EXPECT_FALSE(roomy->isShortOfRoom());
    EXPECT_EQ(roomy->effectiveDirection(), S("row"));
}

TEST(MButtonLayout, WidthBounds) {
    // When the two bounds contradict each other the minimum wins: 80 and 200 give 200.
    const auto raised = makeSet(plainVariant({{S("maxWidth"), S("80px")}, {S("minWidth"), S("200px")}}),
                                {{S("data"), S("a")}}, {}, 300);
    EXPECT_EQ(raised->boxRect().width(), 200);
    // A percentage minimum is taken from the width at hand, 100% of 300. It therefore cannot make
    // the set short of room.
    const auto full = makeSet(plainVariant({{S("minWidth"), S("100%")}}), {{S("data"), S("a")}}, {}, 300);
    EXPECT_EQ(full->boxRect().width(), 300);
    EXPECT_FALSE(full->isShortOfRoom());
    // Unbounded: no percent minimum applies.
    EXPECT_LT(full->sizeHint().width(), 300);
}

TEST(MButtonLayout, WeightsWrapAndPercentWidths) {
    // With no gap the 400 px are split 3 to 1, into 300 and 100. The weights may be strings.
    const auto weighted =
        makeSet(plainVariant({{S("distributionMode"), S("weightedFill")}, {S("gap"), 0}}, {{S("itemCount"), 2}},
                             {QVariantMap{{S("flexWeight"), S("3")}}, QVariantMap{{S("flexWeight"), S("1")}}}),
                {{S("data"), QVariantList{S("a"), S("b")}}}, {}, 400);
    EXPECT_EQ(weighted->itemAt(0)->width(), 300);
    EXPECT_EQ(weighted->itemAt(1)->width(), 100);

    // The weights 0 and 500 are held within 1 and 100, which makes 101 parts. Of 404 px one part
    // is 4, the width of the first button.
    const auto clamped =
        makeSet(plainVariant({{S("gap"), 0}}, {{S("itemCount"), 2}},
                             {QVariantMap{{S("flexWeight"), S("0")}}, QVariantMap{{S("flexWeight"), S("500")}}}),
                {{S("data"), QVariantList{S("a"), S("b")}}}, {}, 404);
    EXPECT_EQ(clamped->itemAt(0)->width(), 4);  // weights 1 and 100

    // "end" fills nothing; the set is only as wide as its buttons unless its minimum widens it.
    const auto endAligned = makeSet(plainVariant({{S("horizontalAlign"), S("end")}}, {{S("itemCount"), 2}}),
                                    {{S("data"), QVariantList{S("a"), S("b")}}}, {}, 400);
    EXPECT_LT(endAligned->itemAt(0)->width(), 100);
    EXPECT_LT(endAligned->boxRect().width(), 200);
    // A minimum of 100% widens the box but not the buttons, which move to its end.
    const auto endFull =
        makeSet(plainVariant({{S("horizontalAlign"), S("end")}, {S("minWidth"), S("100%")}}, {{S("itemCount"), 2}}),
                {{S("data"), QVariantList{S("a"), S("b")}}}, {}, 400);
    EXPECT_LT(endFull->itemAt(0)->width(), 100);
    // QRect::right() is the last pixel inside the rectangle, so 399 is the edge of a 400 px set.
    EXPECT_EQ(endFull->itemAt(1)->geometry().right(), 399);

    // Two buttons of 70 px fit into 160 and the third does not, so it starts a new row. The
    // distribution mode decides this, even against "nowrap".
    const auto wrapping = makeSet(plainVariant({{S("distributionMode"), S("fixedSizeWrap")}, {S("wrap"), S("nowrap")}},
                                               {{S("itemCount"), 3}, {S("width"), S("70px")}}),
                                  {{S("data"), QVariantList{S("a"), S("b"), S("c")}}}, {}, 160);
    EXPECT_EQ(wrapping->itemAt(0)->geometry().top(), wrapping->itemAt(1)->geometry().top());
    EXPECT_GT(wrapping->itemAt(2)->geometry().top(), wrapping->itemAt(0)->geometry().top());

    // A width in percent refers to the set: 50% of 400 is 200.
    const auto half =
        makeSet(plainVariant({{S("horizontalAlign"), S("start")}}, {{S("itemCount"), 1}, {S("width"), S("50%")}}),
                {{S("data"), S("a")}}, {}, 400);
    EXPECT_EQ(half->itemAt(0)->width(), 200);
    EXPECT_EQ(half->itemAt(0)->geometry().left(), 0);
}

TEST(MButtonLayout, ResponsiveOverridesFollowTheWidth) {
    // The breakpoint starts at 600 inclusive. A width of 599 keeps the base colour and 600 takes
    // the override, without rebuilding the set.
    const VariantConfig v = VariantConfig::fromJson(
        {{S("layout"), QVariantMap{{S("gap"), 0}}},
         {S("ItemDefaults"), QVariantMap{{S("itemCount"), 1}, {S("backgroundColor"), S("#111111")}}},
         {S("breakpoints"), QVariantList{QVariantMap{{S("id"), S("md")}, {S("minWidth"), 600}}}},
         {S("responsiveOverrides"),
          QVariantMap{
              {S("ItemDefaults"), QVariantMap{{S("md"), QVariantMap{{S("backgroundColor"), S("#222222")}}}}}}}});
    const auto set = makeSet(v, {{S("data"), S("a")}}, {}, 599);
    EXPECT_EQ(fillOf(set->itemAt(0)), 0xFF111111u);
    set->resize(600, 80);
    EXPECT_EQ(fillOf(set->itemAt(0)), 0xFF222222u);
    // A viewport width set by hand takes the place of the set's own width: the widget is still 600
    // wide but now resolves as 300.
    set->setViewportWidth(300);
    EXPECT_EQ(fillOf(set->itemAt(0)), 0xFF111111u);
}

TEST(MButtonModalFooter, KeysLoadingAndCallbacks) {
    // Missing keys are filled in so that the last button is "ok" and those before it are "cancel".
    // One given key for three buttons yields cancel, cancel, ok.
    EXPECT_EQ(modalFooterKeys(3, {S("cancel")}), (QStringList{S("cancel"), S("cancel"), S("ok")}));
    EXPECT_EQ(modalFooterKeys(1, {}), QStringList{S("ok")});
    int ok = 0;
    int cancel = 0;
    ModalFooterInputs in;
    in.labels = {S("No"), S("Later"), S("Yes")};
    // One key for three labels leaves the middle button without its own, so it must act as a
    // cancel button; that is why two clicks below give a cancel count of 2.
    in.keys = {S("cancel")};
    // The flag concerns the ok button alone, so the first button stays free to be pressed.
    in.confirmLoading = true;
    in.horizontalAlign = S("end");
    in.themeMap = vexaTheme();
    in.onOk = [&] { ++ok; };
    in.onCancel = [&] { ++cancel; };
    const auto footer = buildModalFooterButtonSet(in);
    footer->resize(360, 60);
    footer->show();
    ASSERT_EQ(footer->count(), 3);
    EXPECT_FALSE(footer->itemAt(0)->inputs().loading);
    EXPECT_TRUE(footer->itemAt(2)->inputs().loading);
    EXPECT_EQ(footer->itemAt(0)->size(), QSize(80, 40));  // "end" keeps the item box size
    EXPECT_EQ(footer->itemAt(2)->stateKey(), S("$disabled"));
    // Loading keeps the brand colour, dimmed, rather than falling back to white.
    const QColor loadingFill = footer->itemAt(2)->look().fill;
    // QColor::rgb() gives an opaque value whatever the alpha, so this line checks the hue and the
    // next one the dimming.
    EXPECT_EQ(loadingFill.rgb(), 0xFF1677FFu);
    EXPECT_LT(loadingFill.alpha(), 255);
    QTest::mouseClick(footer->itemAt(0), Qt::LeftButton);
    QTest::mouseClick(footer->itemAt(1), Qt::LeftButton);
    EXPECT_EQ(cancel, 2);
    in.confirmLoading = false;
    // A second footer is built from the changed inputs, and its ok button must have the full
    // colour and react to a click.
    const auto ready = buildModalFooterButtonSet(in);
    ready->resize(360, 60);
    ready->show();
    EXPECT_EQ(ready->itemAt(2)->look().fill.rgba(), 0xFF1677FFu);
    QTest::mouseClick(ready->itemAt(2), Qt::LeftButton);
    EXPECT_EQ(ok, 1);
    hover(ready->itemAt(0), true);
    EXPECT_EQ(ready->itemAt(0)->look().border.rgba(), 0xFF1677FFu);  // brand border on hover
}

TEST(MButtonModalFooter, LabelsWiderThanTheItemBoxAreNotCut) {
    ModalFooterInputs in;
    in.labels = {S("Cancel"), S("Confirm")};
    in.horizontalAlign = S("end");
    in.themeMap = vexaTheme();
    const auto footer = buildModalFooterButtonSet(in);
    footer->resize(400, 60);
    footer->show();
    for (int i = 0; i < 2; ++i) {
        // The label is measured in the item's own font at 14 px, so the expected width follows the
        // fonts of the machine that runs the test. An inset of 24 px on both sides is added to it,
        // and the button may be wider but not narrower.
        QFont f = footer->itemAt(i)->font();
        f.setPixelSize(14);
        const int text = QFontMetrics(f).horizontalAdvance(in.labels.at(i));
        EXPECT_GE(footer->itemAt(i)->width(), text + 2 * 24) << in.labels.at(i).toStdString();
        // A long label widens the button while its height stays that of the item box.
        EXPECT_EQ(footer->itemAt(i)->height(), 40);
    }
    in.labels = {S("No"), S("Yes")};
    const auto narrow = buildModalFooterButtonSet(in);
    narrow->resize(400, 60);
    narrow->show();
    EXPECT_EQ(narrow->itemAt(0)->width(), 80);  // short labels keep the 80 px minimum
}
