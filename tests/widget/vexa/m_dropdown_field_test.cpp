/*
 * Drives a dropdown field and the menu it places in an overlay layer, with time moved by a fake
 * clock so that animations and per-frame checks are repeatable. The fixture builds a window with a
 * navigator's page stack and the overlay, puts fields on the home page and by default logs open
 * and close reports in one list. Tests open the menu by click or call, advance frames, then read
 * the field's state, the overlay entries and rectangles in window coordinates. Other cases cover
 * prop and style parsing and what survives a new configuration.
 */
#include "vexa_components/components/m_dropdown_field/m_dropdown_field.h"
#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/elided_label.h"
#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/components/m_dropdown_field/variants.h"
#include "vexa_export/theme/vexa_theme.h"

#include "kit/clock.h"
#include "kit/navigator.h"
#include "kit/overlay.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace vexa;

namespace {

// A window with a navigator over pages and the overlay layer, on a fake clock.
class DropdownFieldWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before any widget is created, so that whatever looks up the clock from here on
        // finds the fake one.
        kit::Clock::setInstance(&clock);
        window = std::make_unique<QWidget>();
        window->resize(384, 600);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new QStackedWidget(window.get());
        layout->addWidget(stack);
        nav = std::make_unique<kit::Navigator>(stack);
        nav->setRoutes({{S("/home"),
                         [this](const QVariant&) {
                             auto* page = new QWidget;
                             // The route builder records the page it makes, because field() uses
                             // it as the parent. The push of this route must therefore happen
                             // before a test creates a field.
                             home = page;
                             return page;
                         }},
                        {S("/other"), [](const QVariant&) { return new QWidget; }}});
        nav->push(S("/home"));
        overlay = new kit::OverlayLayer(window.get());
        window->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The window and its child widgets, including a menu that may still be animating, are
        // destroyed while the fake clock is installed. The instance is global and the clock is a
        // fixture member, so it must be unset before the fixture goes away.
        window.reset();
        kit::Clock::setInstance(nullptr);
    }

    // Supplies three items unless the props bring their own. Theme, interactivity and the callback
    // are set on the config afterwards; a test that needs its own log replaces onMenuStateChange
    // on the returned copy.
    MDropdownFieldConfig config(QVariantMap props = {}) {
        if (!props.contains(S("items"))) props.insert(S("items"), QVariantList{S("Alpha"), S("Beta"), S("Gamma")});
        MDropdownFieldConfig c = parseDropdownFieldProps(props);
        c.theme = vexaTheme();
        c.interactive = true;
        c.onMenuStateChange = [this](bool open) { states.append(open); };
        return c;
    }

    // The home page owns the field, so tests need not delete it. Events are processed before
    // returning so that the show has taken effect when positions are read.
    MDropdownField* field(MDropdownFieldConfig c, QPoint at = QPoint(20, 40)) {
        auto* f = new MDropdownField(std::move(c), home);
        f->setGeometry(QRect(at, QSize(200, 40)));
        f->show();
        QCoreApplication::processEvents();
        return f;
    }

    // Advances in whole steps of 16 ms, rounding up: frames(250) runs 16 steps, or 256 ms, and
    // frames(16) exactly one. Small steps let checks made on each frame run as they would on
    // screen, which one large jump would not.
    void frames(int ms) {
        for (int t = 0; t < ms; t += 16) clock.advance(16);
        QCoreApplication::processEvents();
    }

    // Going through global coordinates makes widgets with different parents, such as a field on a
    // page and its menu, comparable in the window's own coordinates.
    QRect inHost(QWidget* w) const { return QRect(window->mapFromGlobal(w->mapToGlobal(QPoint())), w->size()); }

    kit::FakeClock clock;
    std::unique_ptr<QWidget> window;
    QStackedWidget* stack = nullptr;
    std::unique_ptr<kit::Navigator> nav;
    kit::OverlayLayer* overlay = nullptr;
    QWidget* home = nullptr;
    QList<bool> states;
};

}  // namespace

TEST(MDropdownFieldProps, Parsers) {
    EXPECT_EQ(parseDropdownFieldProps({}).hintText, S("请选择"));
    EXPECT_EQ(parseDropdownFieldProps({{S("placeholder"), S("Pick one")}}).hintText, S("Pick one"));
    EXPECT_TRUE(parseDropdownFieldProps({}).hasNetwork);
    EXPECT_FALSE(parseDropdownFieldProps({{S("hasNetwork"), false}}).hasNetwork);
    // A missing key means true, but a value that is present and not recognised as true, such as
    // this word, means false.
    EXPECT_FALSE(parseDropdownFieldProps({{S("hasNetwork"), S("yes")}}).hasNetwork);
    // 450 comes down to 400, yet 950 gives no weight at all rather than 900. Zero and words give
    // none either, so callers must handle an empty result.
    const std::vector<std::pair<QVariant, std::optional<int>>> weights{
        {S("450"), 400}, {S("950"), std::nullopt}, {S("0"), std::nullopt}, {S("bold"), std::nullopt}, {700, 700}};
    for (const auto& [v, w] : weights) EXPECT_EQ(dropdownFieldHintChildWeight(v), w) << v.toString().toStdString();
    const auto theme = vexaTheme();
    auto style = [&](QVariantMap layout) {
        return MDropdownFieldStyle::from(VariantConfig(layout, {}, {}, {}), theme);
    };
    // Two values mean vertical then horizontal, while QMarginsF takes left, top, right, bottom;
    // hence 12 at the sides. The three-value form below is not read as a shorthand and ends at the
    // default, which has the same margins.
    EXPECT_EQ(style({{S("hintPadding"), S("0 12px")}}).hintPadding, QMarginsF(12, 0, 12, 0));
    EXPECT_EQ(style({{S("hintPadding"), S("4 8 12")}}).hintPadding, QMarginsF(12, 0, 12, 0));
    EXPECT_TRUE(style({{S("menuDirection"), S(" left ")}}).menuGrowsLeft);
    // Surrounding spaces are trimmed, but case counts, so the upper-case word does not turn the
    // direction.
    EXPECT_FALSE(style({{S("menuDirection"), S("LEFT")}}).menuGrowsLeft);
    // The bridge covers the upward shift plus the elevation, 4 + 8 = 12. A menu moved down by 4
    // does not overlap the field and needs none.
    EXPECT_DOUBLE_EQ(style({{S("menuOffsetY"), -4}, {S("menuElevation"), 8}}).bridgeHeight(), 12);
    EXPECT_DOUBLE_EQ(style({{S("menuOffsetY"), 4}}).bridgeHeight(), 0);
    for (const char* w : {"auto", "", "wide"}) EXPECT_FALSE(style({{S("menuWidth"), S(w)}}).menuWidth) << w;
    EXPECT_EQ(style({{S("menuWidth"), S("240")}}).menuWidth, 240);

    PreviewPayload wrong;
    wrong.componentName = S("MDropdownField");
    wrong.extras.insert(S("canOpenMenu"), true);
    EXPECT_THROW(createDefaultComponentRegistry().build(wrong), std::bad_any_cast);
}

TEST_F(DropdownFieldWindow, DisabledOrEmptyFieldsDoNotOpen) {
    auto c = config({{S("disabled"), true}});
    c.variant = dropdown_field_variants::getVexaVariant();
    MDropdownField* disabled = field(c);
    QTest::mouseClick(disabled, Qt::LeftButton, {}, QPoint(10, 10));
    // The direct call is tried as well as the click, since the refusal must hold in openMenu
    // itself and not only in the mouse handling.
    disabled->openMenu();
    EXPECT_FALSE(disabled->isMenuOpen());
    EXPECT_DOUBLE_EQ(disabled->surfaceOpacity(), 0.5);
    EXPECT_EQ(disabled->cursor().shape(), Qt::ArrowCursor);
    auto empty = config();
    empty.options = std::make_shared<const QList<MDropdownOption>>();
    MDropdownField* none = field(empty, QPoint(20, 100));
    none->openMenu();
    EXPECT_FALSE(none->isMenuOpen());
    // Refused attempts are not reported: a listener sees neither an open nor a close.
    EXPECT_TRUE(states.isEmpty());
}

TEST_F(DropdownFieldWindow, OneMenuAppWide) {
    QList<bool> first, second;
    auto a = config();
    a.onMenuStateChange = [&](bool o) { first.append(o); };
    auto b = config();
    b.onMenuStateChange = [&](bool o) { second.append(o); };
    MDropdownField* fa = field(a);
    MDropdownField* fb = field(b, QPoint(20, 300));
    QTest::mouseClick(fa, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(fa->isMenuOpen());
    fb->openMenu();
    // No frames are advanced here, so the first menu must go at once when another field opens,
    // without playing its closing animation. That leaves a single overlay entry.
    EXPECT_FALSE(fa->isMenuOpen());
    EXPECT_TRUE(fb->isMenuOpen());
    EXPECT_EQ(first, (QList<bool>{true, false}));
    EXPECT_EQ(second, QList<bool>{true});
    EXPECT_EQ(overlay->entries().size(), 1);
}

TEST_F(DropdownFieldWindow, ClosesAfterAPagePushOrARefusal) {
    MDropdownField* f = field(config());
    f->openMenu();
    nav->push(S("/other"));
    // The push alone does not close the menu. The field notices on the next frame, so the menu is
    // still open until the clock has moved by one step.
    ASSERT_TRUE(f->isMenuOpen());
    frames(16);
    EXPECT_FALSE(f->isMenuOpen());
    EXPECT_EQ(states, (QList<bool>{true, false}));
    EXPECT_TRUE(overlay->entries().isEmpty());
    nav->back();

    bool allowed = true;
    auto c = config();
    c.canOpenMenu = [&](const QWidget*) { return allowed; };
    MDropdownField* g = field(c, QPoint(20, 200));
    states.clear();
    g->openMenu();
    frames(64);
    EXPECT_TRUE(g->isMenuOpen());
    // The predicate is asked again while the menu is open, not just on opening. Turning it false
    // closes the menu one frame later, and the following openMenu is refused without adding to the
    // log.
    allowed = false;
    frames(16);
    EXPECT_FALSE(g->isMenuOpen());
    g->openMenu();
    EXPECT_FALSE(g->isMenuOpen());
    EXPECT_EQ(states, (QList<bool>{true, false}));
}

TEST_F(DropdownFieldWindow, EveryClosePathReportsOnce) {
    auto* below = new QWidget(home);
    // Placed far below the field and its menu, so that clicks on it count as outside both.
    below->setGeometry(0, 500, 384, 100);
    below->show();
    MDropdownField* f = field(config());
    f->openMenu();
    frames(250);
    // Two taps on the barrier: one close; the tap still reaches what lies below.
    QTest::mouseClick(below, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(below, Qt::LeftButton, {}, QPoint(5, 5));
    // The second click arrives while the menu is already closing. It must neither restart the
    // animation nor produce another report.
    EXPECT_TRUE(f->isClosing());
    frames(250);
    EXPECT_FALSE(f->isMenuOpen());
    EXPECT_EQ(states, (QList<bool>{true, false}));

    // closeMenu during the closing animation removes at once.
    states.clear();
    f->openMenu();
    frames(250);
    QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(f->isClosing());
    f->closeMenu();
    EXPECT_FALSE(f->isMenuOpen());
    // Running well past the cut-short animation shows that its end does not report a second close.
    frames(300);
    EXPECT_EQ(states, (QList<bool>{true, false}));

    // Disposal reports nothing.
    states.clear();
    f->openMenu();
    delete f;
    EXPECT_EQ(states, QList<bool>{true});
    // Events run before the overlay is checked, so the entry may be removed either in the
    // destructor or shortly after it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(overlay->entries().isEmpty());
}

TEST_F(DropdownFieldWindow, RevealClipsAndFades) {
    MDropdownField* f = field(config());
    f->openMenu();
    ASSERT_TRUE(f->menu());
    EXPECT_DOUBLE_EQ(f->revealValue(), 0);
    // Eight steps of 16 ms leave the reveal past its middle but unfinished, with a mask that shows
    // only part of the menu's height.
    frames(128);
    EXPECT_GT(f->revealValue(), 0.5);
    EXPECT_LT(f->revealValue(), 1);
    EXPECT_FALSE(f->menu()->mask().isEmpty());
    EXPECT_LT(f->menu()->mask().boundingRect().height(), f->menu()->height());
    frames(160);
    EXPECT_DOUBLE_EQ(f->revealValue(), 1);
    // In Qt an empty mask means no clipping. After 288 ms in total both the mask and the fade
    // effect must be gone, so that an open menu is drawn plainly.
    EXPECT_TRUE(f->menu()->mask().isEmpty());
    EXPECT_FALSE(f->menu()->graphicsEffect());
}

TEST_F(DropdownFieldWindow, MenuGeometry) {
    auto overlap = config();
    overlap.menuOverlapsField = true;
    MDropdownField* f = field(overlap);
    f->openMenu();
    frames(250);
    const QRect fieldRect = inHost(f);
    const QRect menu = inHost(f->menu());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. With the field ending
    // at 80 the menu starts at 80 + 4 - 6 = 78, two pixels over the field.
    EXPECT_EQ(menu.top(), fieldRect.bottom() + 1 + 4 - 6);
    EXPECT_EQ(menu.left(), fieldRect.left());
    EXPECT_EQ(menu.width(), fieldRect.width());
    // While the menu overlaps, the field's own surface is fully transparent and a copy with
    // exactly the same rectangle stands in for it.
    EXPECT_DOUBLE_EQ(f->surfaceOpacity(), 0);
    ASSERT_TRUE(f->fieldCopy());
    EXPECT_EQ(inHost(f->fieldCopy()), fieldRect);
    EXPECT_FALSE(f->bridge());
    f->closeMenu();

    auto left = config();
    left.variant = VariantConfig({{S("menuDirection"), S(" left ")},
                                  {S("menuWidth"), S("240")},
                                  {S("menuOffsetY"), -4},
                                  {S("menuElevation"), 8}},
                                 {}, {}, {});
    MDropdownField* g = field(left, QPoint(120, 200));
    g->openMenu();
    frames(250);
    const QRect gRect = inHost(g);
    const QRect gMenu = inHost(g->menu());
    EXPECT_EQ(gMenu.width(), 240);
    // Growing left lines up the right edges: the field covers x from 120 to 320, so a menu of 240
    // starts at 80.
    EXPECT_EQ(gMenu.right(), gRect.right());
    ASSERT_TRUE(g->bridge());
    // The height is the 12 from bridgeHeight() plus one pixel, ending flush with the field's lower
    // edge. For a field from y 200 to 240 the bridge covers 227 to 240.
    EXPECT_EQ(inHost(g->bridge()), QRect(gRect.left(), gRect.bottom() + 1 - 13, gRect.width(), 13));
    EXPECT_FALSE(g->fieldCopy());
}

TEST_F(DropdownFieldWindow, ValueRulesAndArrow) {
    QStringList changed;
    auto c = config({{S("value"), S("Alpha")}});
    c.onChanged = [&](const QString& v) { changed.append(v); };
    MDropdownField* f = field(c);
    EXPECT_EQ(f->body()->contentLabel()->text(), S("Alpha"));
    f->openMenu();
    frames(250);
    QTest::mouseClick(f->menu()->rows()[1], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(changed, QStringList{S("Beta")});
    frames(260);
    EXPECT_FALSE(f->isMenuOpen());
    EXPECT_EQ(states, (QList<bool>{true, false}));
    // The parent rebuilds with the old value: the choice stays; a new value wins.
    f->setConfiguration(c);
    EXPECT_EQ(f->body()->contentLabel()->text(), S("Beta"));
    // What counts is a change against the previously configured value, not against the choice on
    // show. Alpha after Alpha leaves Beta in place, while Gamma after Alpha replaces it.
    auto next = config({{S("value"), S("Gamma")}});
    f->setConfiguration(next);
    EXPECT_EQ(f->body()->contentLabel()->text(), S("Gamma"));
    auto unknown = config({{S("value"), S("Zeta")}, {S("hintText"), S("Pick")}});
    f->setConfiguration(unknown);
    EXPECT_EQ(f->body()->contentLabel()->text(), S("Pick"));
    // A value that matches no option is kept as it is; only the label falls back to the hint.
    EXPECT_EQ(f->value(), S("Zeta"));

    EXPECT_TRUE(f->body()->arrow());
    auto noArrow = config({{S("hasNetwork"), false}});
    f->setConfiguration(noArrow);
    EXPECT_FALSE(f->body()->arrow());
    auto* custom = new QWidget;
    custom->setFixedSize(12, 12);
    // Without hasNetwork the built-in arrow disappears, but an arrow given by the caller is still
    // shown.
    noArrow.customArrowIcon = custom;
    f->setConfiguration(noArrow);
    EXPECT_EQ(f->body()->arrow(), custom);

    // A configuration without the caller's arrows (a field disabled for a while) keeps them alive:
    // the closed field shows its closed arrow again afterwards, not the open one.
    QPointer<QWidget> closedArrow = new QWidget;
    auto* openArrow = new QWidget;
    auto arrows = config({});
    arrows.customArrowIcon = closedArrow;
    arrows.customOpenArrowIcon = openArrow;
    f->setConfiguration(arrows);
    EXPECT_EQ(f->body()->arrow(), closedArrow.data());
    f->setConfiguration(config({}));
    ASSERT_FALSE(closedArrow.isNull());
    f->setConfiguration(arrows);
    EXPECT_EQ(f->body()->arrow(), closedArrow.data());
}
