// The modal frame, tabs, settings row (with its cut texts and their bubble) and policy row, built
// by name and driven like a user would.
#include "kit/clock.h"
#include "kit/overlay.h"
#include "test_text.h"
#include "vexa_components/components/m_button/m_button.h"
#include "vexa_components/components/m_button/m_button_item.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/components/m_modal/m_modal.h"
#include "vexa_components/components/m_policy_row/m_policy_row.h"
#include "vexa_components/components/m_settings_item/m_settings_item.h"
#include "vexa_components/components/m_settings_item/middle_ellipsis_text.h"
#include "vexa_components/components/m_tabs/m_tabs.h"
#include "vexa_components/vexa/core/text_block.h"
#include "vexa_components/vexa/core/tip_bubble.h"
#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/components/m_modal/variants.h"
#include "vexa_export/components/m_policy_row/variants.h"
#include "vexa_export/components/m_settings_item/variants.h"
#include "vexa_export/components/m_tabs/variants.h"
#include "vexa_export/theme/vexa_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace vexa;

namespace {

// Fills a PreviewPayload from the arguments, with vexaTheme() as the theme in each build, and has
// the default registry make the component from its name. The tests thus go through the same string
// lookup and property parsing as a described component, not through a constructor. The caller owns
// the returned widget, which has no parent given here.
template <class T>
std::unique_ptr<T> build(const char* name, const VariantConfig& variant, const QVariantMap& props,
                         PayloadCallbacks callbacks = {}, QHash<QString, std::any> extras = {}) {
    PreviewPayload p;
    p.componentName = S(name);
    p.styleVariant = variant;
    p.props = props;
    p.theme = vexaTheme();
    p.callbacks = std::move(callbacks);
    p.extras = std::move(extras);
    std::unique_ptr<QWidget> w = createDefaultComponentRegistry().build(p);
    // A component of another class makes the cast null, and the expectation below then fails with
    // the requested name in its message. That is how a name registered for the wrong type shows
    // up.
    auto* typed = qobject_cast<T*>(w.get());
    EXPECT_TRUE(typed) << name;
    (void)w.release();  // now owned as `typed`
    // The cast result and the registry's pointer name one object, so the first owner is released
    // before this one is made. Two owners would delete the widget twice.
    return std::unique_ptr<T>(typed);
}

// A negative x stands for "the centre of w", which is what the default point asks for; y is not
// looked at in that case. The event goes to w itself in w's own coordinates, even if a child lies
// at that point. A null widget fails here, but the assertion ends just this helper and the calling
// test runs on.
void click(QWidget* w, QPoint at = QPoint(-1, -1)) {
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, at.x() < 0 ? w->rect().center() : at);
}

// Delivers an enter event for the widget's centre without moving the real pointer. Qt wants the
// same point three times: in the widget, in its window and on the screen. sendEvent returns after
// the handler has run, so a bubble can be checked on the next line.
void hover(QWidget* w) {
    const QPointF p(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent e(p, w->mapTo(w->window(), p), w->mapToGlobal(p));
    QApplication::sendEvent(w, &e);
}

// The counterpart of hover(): a plain Leave event, handled before the call returns.
void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// Reads the opacity from the graphics effect. A widget without such an effect is drawn in full,
// hence 1.0, so a test can compare enabled and disabled components in the same way.
double opacityOf(QWidget* w) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

}  // namespace

// Checks that the callback follows a button's key and not the place of its label in the props.
// Labels A, B with the key order ok-cancel are held as B, A: button 0 calls confirm and button 1
// calls cancel.
TEST(MModalFrame, FooterButtonsCallByKey) {
    int ok = 0;
    int cancel = 0;
    PayloadCallbacks cb;
    cb.confirm = [&] { ++ok; };
    cb.cancel = [&] { ++cancel; };
    // cb is passed by value, so the modal gets a copy and cb can serve the second modal below.
    // Both copies count in the same two variables, which is why cancel goes on from 1 to 2 there.
    auto modal = build<MModal>("MModal", modal_variants::getVexaVariant(),
                               {{S("footer"), QVariantList{S("A"), S("B")}}, {S("showButton"), S("ok-cancel")}}, cb);
    ASSERT_TRUE(modal->footerButtons());
    ASSERT_EQ(modal->footerButtons()->count(), 2);
    EXPECT_EQ(modal->inputs().footerLabels, (QStringList{S("B"), S("A")}));
    // activate() drives the button without a mouse event, so the modal needs neither a size nor to
    // be shown.
    modal->footerButtons()->itemAt(0)->activate();
    EXPECT_EQ(ok, 1);
    modal->footerButtons()->itemAt(1)->activate();
    EXPECT_EQ(cancel, 1);

    // One label with the default keys is a cancel button.
    auto single =
        build<MModal>("MModal", modal_variants::getVexaVariant(), {{S("footer"), QVariantList{S("Close")}}}, cb);
    ASSERT_EQ(single->footerButtons()->count(), 1);
    single->footerButtons()->itemAt(0)->activate();
    EXPECT_EQ(cancel, 2);
    EXPECT_EQ(ok, 1);
}

// Covers how flags are read and what the look falls back to. A flag takes effect as a real
// boolean: false closes the modal or drops its footer, while the text "false" leaves both in
// place.
TEST(MModalFrame, FlagsTitleAndPinnedDefaultLook) {
    const VariantConfig v = modal_variants::getVexaVariant();
    auto closed = build<MModal>("MModal", v, {{S("open"), false}, {S("title"), S("T")}});
    // A closed modal has no box and asks for no room, so a layout around it gives it an empty size
    // hint.
    EXPECT_EQ(closed->sizeHint(), QSize(0, 0));
    EXPECT_FALSE(closed->box());
    // The text "false" does not close it.
    auto open = build<MModal>("MModal", v, {{S("open"), S("false")}, {S("showFooter"), S("false")}});
    EXPECT_TRUE(open->box());
    EXPECT_TRUE(open->footer());

    // A title of blanks counts as no title, and the icon goes with it although iconAsset names
    // one. Leaving the title out is different: the plain modal below then shows the default title.
    auto blank = build<MModal>("MModal", v, {{S("title"), S("  ")}, {S("iconAsset"), S("risk_warn")}});
    EXPECT_FALSE(blank->hasTitle());
    EXPECT_FALSE(blank->titleText());
    EXPECT_FALSE(blank->iconWidget());
    auto noFooter = build<MModal>("MModal", v, {{S("showFooter"), false}});
    EXPECT_FALSE(noFooter->footer());

    // Paths the token map does not hold keep the frame's own defaults.
    auto plain = build<MModal>("MModal", v, {});
    EXPECT_EQ(plain->look().background, QColor(Qt::white));
    EXPECT_EQ(plain->look().radius, 10);
    EXPECT_EQ(plain->look().titleFontSize, 16);
    EXPECT_EQ(plain->look().titleWeight, 400);
    // QMarginsF takes left, top, right, bottom, while the variant's text "20px 24px" puts the
    // vertical length first. So 20 ends up at the top and bottom and 24 at the sides.
    EXPECT_EQ(plain->look().padding, QMarginsF(24, 20, 24, 20));
    EXPECT_EQ(plain->titleText()->text(), S("提示"));

    QVariantMap appearance = v.appearance();
    // Three lengths are given, but the expected padding is 24 on all four sides: the third one,
    // 20, does not become the bottom padding.
    appearance.insert(S("contentPadding"), S("24px 24px 20px"));
    // Weights land on whole hundreds, and this one lies halfway: 650 becomes 700.
    appearance.insert(S("titleFontWeight"), 650);
    // A shadow path that the theme does not hold gives an empty shadow list, not a default shadow.
    appearance.insert(S("shadow"), S("shadow.semantic.levels.unknown"));
    // The first argument of copyWith is the layout. It is passed as nullopt because just the
    // appearance differs here.
    auto three = build<MModal>("MModal", v.copyWith(std::nullopt, appearance), {});
    EXPECT_EQ(three->look().padding, QMarginsF(24, 24, 24, 24));
    EXPECT_EQ(three->look().titleWeight, 700);
    EXPECT_TRUE(three->look().shadows.isEmpty());
    // The table's entry is untouched by the copy.
    EXPECT_EQ(modal_variants::getVexaVariant().appearance().value(S("contentPadding")), S("20px 24px"));
}

// Footer elements can come as descriptions in the props or as ready widgets in the extras. Once
// there is at least one element, the frame makes no button set of its own.
TEST(MModalFrame, FooterElementsFromDescriptionsAndExtras) {
    const VariantConfig v = modal_variants::getVexaVariant();
    const QVariantMap icon{{S("__kind"), S("component-instance")},
                           {S("componentName"), S("MIcon")},
                           {S("props"), QVariantMap{{S("icon"), S("ok")}}}};
    // This one has a name the registry does not know and the next has no name at all. Both are
    // left out without a placeholder, so of the three descriptions one child remains, the icon.
    const QVariantMap unknown{{S("__kind"), S("component-instance")}, {S("componentName"), S("MChart")}};
    const QVariantMap unnamed{{S("__kind"), S("component-instance")}};
    auto described = build<MModal>("MModal", v, {{S("footer"), QVariantList{icon, unknown, unnamed}}});
    ASSERT_EQ(described->inputs().footerChildren.size(), 1);
    EXPECT_TRUE(qobject_cast<MIcon*>(described->inputs().footerChildren[0]));
    EXPECT_FALSE(described->footerButtons());

    // An empty list given as extras means no footer elements and the descriptions are not read.
    auto empty =
        build<MModal>("MModal", v, {{S("footer"), QVariantList{icon}}}, {}, {{S("footerChildren"), QList<QWidget*>{}}});
    EXPECT_TRUE(empty->inputs().footerChildren.isEmpty());
    // With the element list empty and the descriptions skipped, the frame falls back to its
    // default pair of buttons, hence the count of 2.
    ASSERT_TRUE(empty->footerButtons());
    EXPECT_EQ(empty->footerButtons()->count(), 2);

    // Made without a parent, because the frame adopts it: its parent becomes the footer container
    // and that container's parent is the modal's box. From then on it is deleted with the modal.
    // The extras value must be exactly a QList<QWidget*>, since std::any matches the stored type
    // and does not convert.
    auto* own = new QWidget;
    auto given = build<MModal>("MModal", v, {}, {}, {{S("footerChildren"), QList<QWidget*>{own}}});
    EXPECT_EQ(own->parentWidget()->parentWidget(), given->box());
    EXPECT_FALSE(given->footerButtons());
}

// Checks the height limit of a scrolling body at three frame heights. At 300 the body may take
// 156, so 144 goes to the rest. Taking 144 from 150 would leave 6, but the limit stays at 80. At
// 60 even 80 would be too much, and the limit drops to the frame's height or less.
TEST(MModalFrame, ScrollingBodyLimit) {
    const VariantConfig v = modal_variants::getVexaVariant();
    auto modal = build<MModal>("MModal", v, {{S("scrollable"), true}, {S("body"), S("line ").repeated(400)}});
    ASSERT_TRUE(modal->bodyScroll());
    // Shown before it is resized: a visible widget gets its resize event at once, a hidden one not
    // until it is shown. The limits can therefore be read straight after each resize below.
    modal->show();
    modal->resize(460, 300);
    EXPECT_EQ(*modal->bodyLimit(), 156);
    EXPECT_EQ(modal->bodyScroll()->maximumHeight(), 156);
    EXPECT_LE(modal->boxRect().height(), 300);
    modal->resize(460, 150);
    EXPECT_EQ(*modal->bodyLimit(), 80);
    modal->resize(460, 60);
    EXPECT_LE(*modal->bodyLimit(), 60);
    // scrollable is read as a real boolean too: the text "true" does not give a scrolling body.
    EXPECT_FALSE(build<MModal>("MModal", v, {{S("scrollable"), S("true")}})->bodyScroll());
}

// A scrolling body that fits is shown whole: the box holds padding, icon row, title, gap and the
// body's height at the width left beside the icon.
TEST(MModalFrame, ScrollingBodyThatFitsIsNotClipped) {
    const VariantConfig v = modal_variants::getVexaVariant();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(S("A message long enough to wrap over several lines in the dialog. ").repeated(4));
    // Wrapping makes the body's height depend on its width, so the frame must ask for the height
    // at the width it really gives. A height taken at another width would clip the body or leave a
    // gap.
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QWidget;
    buttons->setFixedHeight(32);
    column->addWidget(buttons);
    auto* icon = new QWidget;
    icon->setFixedSize(24, 24);
    // std::any finds a value by its exact type, so both entries are stored as QWidget*. A pointer
    // to a derived class would have to be cast first in the same way.
    QHash<QString, std::any> extras{{S("bodyChild"), static_cast<QWidget*>(body)},
                                    {S("titleIcon"), static_cast<QWidget*>(icon)}};
    auto modal = build<MModal>(
        "MModal", v, {{S("scrollable"), true}, {S("title"), S("Title")}, {S("showFooter"), false}}, {}, extras);
    // 700 is far more than the content needs, so the height limit should not come into play and
    // the body must get its natural height.
    modal->resize(460, 700);
    modal->show();
    QApplication::processEvents();
    // The width left for the body: 460 less two side paddings of 24, the icon's 24 and the gap of
    // 8 beside it, which is 380.
    const int inner = 460 - 48 - 24 - 8;
    EXPECT_EQ(modal->bodyScroll()->height(), body->heightForWidth(inner));
    // From top to bottom: padding 20, icon row 24, gap 16, the body, padding 20. The box is thus
    // exactly 80 higher than the body.
    EXPECT_EQ(modal->boxRect().height(), 20 + 24 + 16 + body->heightForWidth(inner) + 20);
}

// The tab at index 1 is the active one, and a tap on it is reported like the others. The enabled
// and the disabled bar share the same counters, so the second half passes if the counts stay at 3
// and 1.
TEST(MTabsBar, TapsReportEveryTabAndADisabledBarIgnoresThem) {
    QList<int> taps;
    int right = 0;
    PayloadCallbacks cb;
    cb.tab = [&](int i) { taps.append(i); };
    cb.rightPanel = [&] { ++right; };
    const QVariantMap props{
        {S("tabs"), QVariantList{S("A"), S("B"), S("C")}}, {S("itemCount"), 3}, {S("activeIndex"), 1}};
    auto tabs = build<MTabs>("MTabs", tabs_variants::getVexaVariant(), props, cb);
    tabs->resize(384, 32);
    ASSERT_EQ(tabs->count(), 3);
    for (int i = 0; i < 3; ++i) click(tabs->tabAt(i));
    EXPECT_EQ(taps, (QList<int>{0, 1, 2}));
    ASSERT_TRUE(tabs->rightPanel());
    // No text for the right panel is in the props, so this is the panel's default text.
    EXPECT_EQ(tabs->rightPanel()->accessibleName(), S("注册"));
    click(tabs->rightPanel());
    EXPECT_EQ(right, 1);
    EXPECT_EQ(opacityOf(tabs.get()), 1.0);

    QVariantMap off = props;
    off.insert(S("disabled"), true);
    auto disabled = build<MTabs>("MTabs", tabs_variants::getVexaVariant(), off, cb);
    disabled->resize(384, 32);
    for (int i = 0; i < 3; ++i) click(disabled->tabAt(i));
    click(disabled->rightPanel());
    EXPECT_EQ(taps.size(), 3);
    EXPECT_EQ(right, 1);
    // The disabled look is the whole bar at half opacity, and its tabs lose the pointing hand.
    EXPECT_EQ(opacityOf(disabled.get()), 0.5);
    EXPECT_EQ(disabled->tabAt(0)->cursor().shape(), Qt::ArrowCursor);

    // An empty highlight key and no prefix: no right panel at all.
    auto bare = build<MTabs>("MTabs", tabs_variants::getVexaVariant(), {{S("rightPanelHighlightText"), S("")}});
    EXPECT_FALSE(bare->rightPanel());
}

// A tab's width comes from its text, so a new font must lead to a new layout. Without it the tabs
// would keep the widths of the old font and cut their texts.
TEST(MTabsBar, AFontChangeLaysTheTabsOutForTheirTextsAgain) {
    const QVariantMap props{
        {S("tabs"), QVariantList{S("Email"), S("Phone"), S("Username")}}, {S("itemCount"), 3}, {S("activeIndex"), 0}};
    auto tabs = build<MTabs>("MTabs", tabs_variants::getVexaVariant(), props);
    tabs->resize(384, 32);
    QFont wider = tabs->font();
    // Adds 4 px to each letter and so widens the text by a known amount in whatever font is
    // installed: the 8 letters of "Username" grow by about 32 px.
    wider.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    tabs->setFont(wider);
    for (int i = 0; i < tabs->count(); ++i) {
        EXPECT_EQ(tabs->tabAt(i)->width(), tabs->tabAt(i)->sizeHint().width()) << i;
        EXPECT_LE(tabs->tabAt(i)->geometry().right(), tabs->tabsArea()->width()) << i;
    }
}

TEST(MTabsBar, NaturalHeightUnderlineAnimationAndEmbeddedRow) {
    QVariantMap layout = tabs_variants::getVexaVariant().layout();
    layout.insert(S("height"), S("auto"));
    const VariantConfig natural = tabs_variants::getVexaVariant().copyWith(layout);
    auto tabs = build<MTabs>("MTabs", natural, {});
    // With the height "auto" the bar takes the height its content needs instead of a fixed one
    // from the variant.
    EXPECT_EQ(tabs->sizeHint().height(), 27);

    kit::FakeClock clock;
    // The fake clock is global and must be in place before the bar is built and animated. Time
    // then moves by advance() alone, so the test does not wait. It is taken out again below,
    // before the local clock object dies, or later code would use a dead pointer.
    kit::Clock::setInstance(&clock);
    auto bar = build<MTabs>("MTabs", tabs_variants::getVexaVariant(), {});
    EXPECT_EQ(bar->tabAt(0)->underlineWidth(), 24);
    EXPECT_EQ(bar->tabAt(1)->underlineWidth(), 0);
    MTabsInputs next = bar->inputs();
    next.activeIndex = 1;
    // The same variant with another active index starts the underline's move. After 64 the new
    // underline is somewhere between 0 and 24 wide; after 144 in all it has the full 24 and the
    // old one is gone.
    bar->setInputs(MTabsVariantConfig::fromVariantConfig(tabs_variants::getVexaVariant()), next);
    clock.advance(64);
    EXPECT_GT(bar->tabAt(1)->underlineWidth(), 0);
    EXPECT_LT(bar->tabAt(1)->underlineWidth(), 24);
    clock.advance(80);
    EXPECT_EQ(bar->tabAt(1)->underlineWidth(), 24);
    EXPECT_EQ(bar->tabAt(0)->underlineWidth(), 0);
    kit::Clock::setInstance(nullptr);

    // The built-in row variant always draws its divider, whatever the props say.
    auto embedded = build<MTabs>(
        "MTabs", tabs_variants::getVexaVariant(),
        {{S("rightComponent"), QVariantMap{{S("componentName"), S("MSettingsItem")},
                                           {S("props"), QVariantMap{{S("label"), S("L")}, {S("width"), S("120")}}}}}});
    // The embedded component is itself the right panel, with no wrapper around it. Its width was
    // given as the text "120" and is read as a number.
    auto* row = qobject_cast<MSettingsItem*>(embedded->rightPanel());
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->divider());
    EXPECT_EQ(row->width(), 120);
    EXPECT_EQ(row->height(), 32);
}

// The row keeps two things apart: the value it shows, which a click changes at once, and the last
// value the caller passed. A rebuild overrides the shown value just when the caller's value
// differs from the one before.
TEST(MSettingsRow, SwitchFollowsTheCallersNextDifferentValue) {
    QList<bool> changes;
    PayloadCallbacks cb;
    cb.toggle = [&](bool on) { changes.append(on); };
    const VariantConfig v = settings_item_variants::getVexaVariant();
    auto row =
        build<MSettingsItem>("MSettingsItem", v, {{S("trailingType"), S("switch")}, {S("switchValue"), true}}, cb);
    row->resize(320, 48);
    ASSERT_TRUE(row->switchControl());
    EXPECT_TRUE(row->switchControl()->isOn());
    click(row->switchControl());
    EXPECT_FALSE(row->shownSwitchValue());
    EXPECT_EQ(changes, QList<bool>{false});

    auto rebuild = [&](bool value) {
        // Starts from the row's present inputs, so the switch value is the one thing that differs
        // between rebuilds.
        MSettingsItemInputs in = row->inputs();
        in.switchValue = value;
        row->setInputs(MSettingsItemVariantConfig::fromVariantConfig(v), in);
        return row->switchControl()->isOn();
    };
    EXPECT_FALSE(rebuild(true));  // the same value: the toggle stands
    // Nothing changes on screen, but false is now the caller's last value. That is why the next
    // true counts as different and turns the switch on.
    EXPECT_FALSE(rebuild(false));
    EXPECT_TRUE(rebuild(true));  // a different value wins
}

// Shows which callback gets a tap. A trailing tap goes to trailingTap if there is one and
// otherwise to rowTap. A disabled row is dimmed and its switch is dead, yet rowTap and trailingTap
// are still called.
TEST(MSettingsRow, DisabledRowAndTrailingTapRouting) {
    int rowTaps = 0;
    int trailingTaps = 0;
    QList<bool> changes;
    PayloadCallbacks cb;
    cb.rowTap = [&] { ++rowTaps; };
    cb.trailingTap = [&] { ++trailingTaps; };
    cb.toggle = [&](bool on) { changes.append(on); };
    const VariantConfig v = settings_item_variants::getVexaVariant();
    auto off = build<MSettingsItem>("MSettingsItem", v, {{S("enabled"), false}, {S("trailingType"), S("switch")}}, cb);
    off->resize(320, 48);
    EXPECT_EQ(opacityOf(off.get()), 0.5);
    click(off->switchControl());
    EXPECT_TRUE(changes.isEmpty());
    // No switchValue was given, so the switch starts off, and the ignored click leaves it there.
    EXPECT_FALSE(off->shownSwitchValue());
    EXPECT_EQ(rowTaps, 1);  // the press went on to the row

    auto text = build<MSettingsItem>("MSettingsItem", v, {{S("enabled"), false}, {S("value"), S("v")}}, cb);
    text->resize(320, 48);
    click(text->findChild<QWidget*>(S("settings-item-trailing-area")));
    EXPECT_EQ(trailingTaps, 1);
    // The point (2, 2) lies in the top left corner of the content box, away from the trailing
    // area, so the tap belongs to the row. If the label is not found, null is passed and click()
    // fails, so the check is not skipped.
    click(text->findChild<QWidget*>(S("settings-item-label")) ? text->contentBox() : nullptr, QPoint(2, 2));
    EXPECT_EQ(rowTaps, 2);

    // With only a row tap, a tap on the trailing text calls it.
    PayloadCallbacks onlyRow;
    onlyRow.rowTap = [&] { ++rowTaps; };
    auto single = build<MSettingsItem>("MSettingsItem", v, {{S("value"), S("v")}}, onlyRow);
    single->resize(320, 48);
    auto* area = single->findChild<QWidget*>(S("settings-item-trailing-area"));
    EXPECT_EQ(area->cursor().shape(), Qt::PointingHandCursor);
    click(area);
    // The row count goes from 2 to 3 and the trailing count stays at 1: this row was built with
    // onlyRow, which has no trailing callback.
    EXPECT_EQ(rowTaps, 3);
    EXPECT_EQ(trailingTaps, 1);
}

// Loading takes the place of the value: the text is empty, no text widget is made and the space
// kept at the end is 14.
TEST(MSettingsRow, TrailingContentAndArrow) {
    const VariantConfig v = settings_item_variants::getVexaVariant();
    auto loading = build<MSettingsItem>("MSettingsItem", v, {{S("loading"), true}, {S("value"), S("v")}});
    EXPECT_TRUE(loading->displayValue().isEmpty());
    EXPECT_EQ(loading->trailingReserve(), 14);
    EXPECT_TRUE(loading->findChild<QWidget*>(S("settings-item-loading")));
    EXPECT_FALSE(loading->valueText());

    // renderText is what the user sees when it is given together with a value.
    auto render = build<MSettingsItem>("MSettingsItem", v, {{S("value"), S("v")}, {S("renderText"), S("shown")}});
    EXPECT_EQ(render->valueText()->text(), S("shown"));
    auto actionArrow = build<MSettingsItem>(
        "MSettingsItem", v, {{S("trailingType"), S("text")}, {S("showActionArrow"), true}, {S("actionText"), S("Go")}});
    auto* arrow = actionArrow->findChild<MIcon*>(S("settings-item-arrow"));
    ASSERT_TRUE(arrow);
    // The icon takes its colour as text, so the row must hand over plain #rrggbb in lower case.
    EXPECT_TRUE(QRegularExpression(S("^#[0-9a-f]{6}$")).match(*arrow->options().fill).hasMatch());
    EXPECT_EQ(*arrow->options().fill, actionArrow->look().arrowColor.name().toLower());
    actionArrow->resize(320, 48);
    auto* trailing = actionArrow->trailing();
    // The 14 px arrow is centred in the trailing area and then moved down by 1. In an area 20 high
    // it starts at 3 + 1 = 4; for 21 the half is rounded up, giving 4 + 1 = 5.
    EXPECT_EQ(arrow->geometry().top(), int(std::lround((trailing->height() - 14) / 2.0)) + 1);

    // A boolean divider in the appearance wins over the prop; its text "false" means none.
    QVariantMap a = v.appearance();
    a.insert(S("showDivider"), true);
    EXPECT_TRUE(
        build<MSettingsItem>("MSettingsItem", v.copyWith(std::nullopt, a), {{S("showDivider"), false}})->divider());
    a.insert(S("showDivider"), S("false"));
    EXPECT_FALSE(build<MSettingsItem>("MSettingsItem", v.copyWith(std::nullopt, a), {})->divider());
    EXPECT_FALSE(build<MSettingsItem>("MSettingsItem", v, {{S("showDivider"), S("false")}})->divider());

    // The label's width in a row with a value: measured + 32 within what the trailing reserve leaves.
    auto labelled = build<MSettingsItem>("MSettingsItem", v, {{S("label"), S("A label")}, {S("value"), S("v")}});
    labelled->resize(300, 48);
    // Measures the text apart from the row, in the row's own font at 14 px, so the expected width
    // follows the installed font. The upper bound for a 300 wide row is 300 - 8 - 96 = 196.
    QFont f = labelled->font();
    f.setPixelSize(14);
    const double measured = QFontMetricsF(f).horizontalAdvance(S("A label"));
    EXPECT_DOUBLE_EQ(labelled->labelWidth(), std::min(measured + 32, 300.0 - 8 - 96));
    EXPECT_EQ(labelled->labelLines(), 2);

    // Two-line labels break between words; a word wider than the label box is cut, not split.
    const QString label = S("Authenticator App");
    auto twoWords = build<MSettingsItem>(
        "MSettingsItem", v, {{S("label"), label}, {S("value"), S("Not Bound")}, {S("trailingType"), S("arrow")}});
    // From roomy to tight, so that the label passes through one line, two lines or a cut word,
    // depending on the font. The check accepts any of these but not a word broken in the middle.
    for (int width : {400, 200, 150}) {
        twoWords->resize(width, 48);
        const QStringList lines = twoWords->shownLabelLines();
        ASSERT_FALSE(lines.isEmpty());
        for (const QString& line : lines) {
            // A break between words can leave the space at the end of the line, which would spoil
            // the comparison with the bare word.
            const QString shown = line.trimmed();
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)) || label.split(u' ').contains(shown) || shown == label)
                << width << " " << line.toStdString();
        }
    }
}

namespace {

// A window with the overlay layer and a scroll area holding one narrow row with a long value.
struct BubbleFixture {
    QWidget window;
    QScrollArea* area;
    MSettingsItem* row;
    kit::OverlayLayer* layer;

    // Builds a window in which the value is cut and the content can scroll. The row and the other
    // widgets are owned by the window through their parents; the raw pointers just give the tests
    // access.
    explicit BubbleFixture(const QString& value) {
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        outer->addWidget(area);
        auto* content = new QWidget;
        // More than twice the window's 400, so the scroll bar has a range and a test can scroll
        // the row away from its bubble.
        content->setMinimumHeight(900);
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(20, 20, 20, 20);
        auto built =
            build<MSettingsItem>("MSettingsItem", settings_item_variants::getVexaVariant(),
                                 {{S("label"), S("Device")}, {S("value"), value}, {S("trailingType"), S("text")}});
        // The layout below gives the row a Qt parent, which then deletes it. Keeping the
        // unique_ptr as well would delete it twice.
        row = built.release();
        col->addWidget(row);
        col->addStretch(1);
        area->setWidget(content);
        // Made after the scroll area, so it is stacked above it and the bubble is drawn over the
        // content.
        layer = new kit::OverlayLayer(&window);
        // At 300 wide, less the two margins of 20, the row gets at most 260, too little for the
        // label and the long device name.
        window.resize(300, 400);
        window.show();
        QApplication::processEvents();
    }
    // Asks the row anew on each call, so it must not be called after a test has deleted the row.
    TooltipMiddleEllipsisText* text() const { return row->valueText(); }
};

}  // namespace

TEST(MSettingsRowBubble, ShowsTheWholeTextUnderTheCutValue) {
    BubbleFixture f(S("device-7f3a9c21-desktop-windows-office-beijing-0042"));
    TooltipMiddleEllipsisText* text = f.text();
    ASSERT_TRUE(text->isTruncated());
    // The value is cut in the middle with three plain dots, while labels are cut at the end with
    // the single character U+2026. Keeping both ends leaves the number at the end of a device name
    // readable.
    EXPECT_TRUE(text->shownText().contains(S("...")));
    EXPECT_FALSE(text->shownText().contains(QChar(0x2026)));
    EXPECT_TRUE(text->shownText().startsWith(S("dev")));
    EXPECT_TRUE(text->shownText().endsWith(S("42")));
    hover(text);
    ASSERT_TRUE(text->isBubbleShown());
    QWidget* tip = f.layer->tip();
    ASSERT_TRUE(tip);
    // The bubble must let the mouse through. If it took the pointer, the text under it would get a
    // leave event and close the bubble.
    EXPECT_TRUE(tip->testAttribute(Qt::WA_TransparentForMouseEvents));
    auto* bubble = qobject_cast<TipBubble*>(tip);
    ASSERT_TRUE(bubble);
    // The bubble's text may hold zero-width spaces, at which a long name without blanks can wrap.
    // They are invisible and are taken out before the comparison.
    EXPECT_EQ(bubble->shownText().remove(QChar(0x200B)), text->text());
    EXPECT_TRUE(bubble->findChild<QWidget*>(S("settings-item-tip-bubble")));
    EXPECT_TRUE(bubble->findChild<QWidget*>(S("settings-item-tip-text")));
    EXPECT_TRUE(bubble->findChild<QWidget*>(S("settings-item-tip-arrow")));
    // As wide as the row's content box, from its left edge, 2 px under the text.
    QWidget* box = f.row->contentBox();
    EXPECT_EQ(tip->width(), box->width());
    // The bubble sits in the overlay layer and the box deep in the scroll area, so both positions
    // are mapped to the window before they are compared.
    EXPECT_EQ(f.layer->mapTo(&f.window, tip->pos()).x(), box->mapTo(&f.window, QPoint(0, 0)).x());
    EXPECT_EQ(f.layer->mapTo(&f.window, tip->pos()).y(), text->mapTo(&f.window, QPoint(0, text->height())).y() + 2);
    leave(text);
    EXPECT_FALSE(text->isBubbleShown());
    EXPECT_FALSE(f.layer->tip());
}

// The bubble lives in the overlay layer and not in the row, so it must be closed on purpose when
// its text moves, fits again or is destroyed. Each case first opens it anew, or the check would
// pass without a bubble.
TEST(MSettingsRowBubble, GoesOnScrollRebuildThatFitsAndDisposal) {
    BubbleFixture f(S("device-7f3a9c21-desktop-windows-office-beijing-0042"));
    hover(f.text());
    ASSERT_TRUE(f.layer->tip());
    f.area->verticalScrollBar()->setValue(30);
    EXPECT_FALSE(f.layer->tip());

    hover(f.text());
    ASSERT_TRUE(f.layer->tip());
    f.text()->setText(S("short"));
    EXPECT_FALSE(f.text()->isTruncated());
    EXPECT_FALSE(f.layer->tip());

    f.text()->setText(S("device-7f3a9c21-desktop-windows-office-beijing-0042"));
    hover(f.text());
    ASSERT_TRUE(f.layer->tip());
    // Deletes the row while its bubble is open. After this line the test looks at the layer alone,
    // because the row and its text are gone.
    delete f.row;
    EXPECT_FALSE(f.layer->tip());
}

// 200 blanks are too wide and count as cut, so being cut is not enough: a text without visible
// characters must not open an empty bubble.
TEST(MSettingsRowBubble, NeverForABlankText) {
    BubbleFixture f(QString(200, QLatin1Char(' ')));
    ASSERT_TRUE(f.text()->isTruncated());
    hover(f.text());
    EXPECT_FALSE(f.layer->tip());
}

// linkCenter() counts links as they stand in the sentence, the callback reports the index in
// policyTexts. The sentence names 用户协议 first but the list has it second, so taps on the first and
// then the second link report 1 and 0.
TEST(MPolicyRowWidget, LinksReportTheirIndexAndTheBoxItsState) {
    QList<int> taps;
    QList<bool> changes;
    PayloadCallbacks cb;
    cb.linkTap = [&](int i) { taps.append(i); };
    cb.toggle = [&](bool on) { changes.append(on); };
    const VariantConfig v = policy_row_variants::getVexaVariant();
    const QVariantMap props{{S("text"), S("我已阅读并同意用户协议和隐私政策")},
                            {S("policyTexts"), QVariantList{S("隐私政策"), S("用户协议")}},
                            {S("checkboxSemanticIdentifier"), S(" agree-box ")}};
    auto row = build<MPolicyRow>("MPolicyRow", v, props, cb);
    row->resize(360, row->heightForWidth(360));
    ASSERT_EQ(row->links().size(), 2);
    // Links are drawn by the row and are not widgets of their own, so the click goes to the row at
    // the link's position.
    click(row.get(), row->linkCenter(0).toPoint());
    click(row.get(), row->linkCenter(1).toPoint());
    EXPECT_EQ(taps, (QList<int>{1, 0}));
    // The top right corner holds no link, so the count must stay at 2.
    click(row.get(), QPoint(row->width() - 1, 1));
    EXPECT_EQ(taps.size(), 2);

    // The identifier was given with blanks around it and becomes the box's object name without
    // them.
    ASSERT_EQ(row->checkbox()->objectName(), S("agree-box"));
    click(row->checkbox());
    EXPECT_TRUE(row->isChecked());
    EXPECT_EQ(changes, QList<bool>{true});
    // Rebuilt with the same checked value: the toggle stands; a different value wins.
    auto rebuild = [&](bool checked) {
        MPolicyRowInputs in;
        in.text = S("我已阅读并同意用户协议和隐私政策");
        in.checked = checked;
        row->setInputs(MPolicyRowVariantConfig::fromVariantConfig(v), in);
        return row->isChecked();
    };
    // The caller's value was false from the start, so passing false again leaves the user's tick.
    // Passing true then records a new value, and the last false differs from it and clears the
    // box.
    EXPECT_TRUE(rebuild(false));
    EXPECT_TRUE(rebuild(true));
    EXPECT_FALSE(rebuild(false));

    // Without a callback links are drawn but inert.
    auto inert = build<MPolicyRow>("MPolicyRow", v, props);
    inert->resize(360, inert->heightForWidth(360));
    click(inert.get(), inert->linkCenter(0).toPoint());
    EXPECT_EQ(taps.size(), 2);
}

// Two ways to deal with a row that is too narrow: the Chinese sentence is scaled down to stay on
// one line, the English one wraps. Both are tried at 20 px less than they need.
TEST(MPolicyRowWidget, OneLineShrinkWrapAndBoxArea) {
    const VariantConfig v = policy_row_variants::getVexaVariant();
    auto zh = build<MPolicyRow>("MPolicyRow", v, {{S("text"), S("登录即表示您已阅读并同意用户协议与隐私政策")}});
    const double full = zh->sizeHint().width();
    const PolicyRowLayout shrunk = zh->layoutAt(full - 20);
    EXPECT_GE(shrunk.wrappedLines, 2);
    EXPECT_TRUE(shrunk.singleLine);
    EXPECT_LT(shrunk.scale, 1);
    // 0.82 is the smallest scale accepted here. At 0.6 of the full width the text would have to
    // shrink further than that, so it wraps instead.
    EXPECT_GE(shrunk.scale, 0.82);
    EXPECT_FALSE(zh->layoutAt(full * 0.6).singleLine);

    auto en = build<MPolicyRow>("MPolicyRow", v, {{S("text"), S("I have read and agree to the Privacy Policy")}});
    const PolicyRowLayout wrapped = en->layoutAt(en->sizeHint().width() - 20);
    EXPECT_FALSE(wrapped.singleLine);
    EXPECT_EQ(wrapped.wrappedLines, 2);
    EXPECT_EQ(en->layoutAt(en->sizeHint().width() + 5).singleLine, true);

    QVariantMap layout = v.layout();
    layout.insert(S("iconSize"), 12);
    // An icon size of 12 still gives a box side of 18, while 24 further down is taken as it is:
    // small sizes are raised, large ones kept.
    EXPECT_EQ(build<MPolicyRow>("MPolicyRow", v.copyWith(layout), {})->look().boxSide, 18);
    layout.insert(S("iconSize"), 24);
    layout.insert(S("gap"), 8);
    auto big = build<MPolicyRow>("MPolicyRow", v.copyWith(layout), {});
    big->resize(300, big->heightForWidth(300));
    EXPECT_EQ(big->look().boxSide, 24);
    EXPECT_EQ(big->look().gap, 8);
    EXPECT_EQ(big->checkbox()->size(), QSize(24, 24));
    EXPECT_EQ(build<MPolicyRow>("MPolicyRow", v, {})->look().gap, 3);
}
