/*
 * Checks a device card from its text and property helpers to its behaviour in a window: header
 * parts, action menu, renaming and tips. The fixture gives each test a fresh window of 384 by 732
 * with an overlay layer, and its card() helper adds cards to it, so expected coordinates follow
 * from those sizes. Callbacks and the rename controller reach the card through a live structure,
 * and the tests watch those to see what the card reports. Events are processed after each card is
 * shown, because positions and truncation are read straight away.
 */
#include "vexa_components/components/m_info_card/m_info_card.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/elided_label.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_components/vexa/core/tip_bubble.h"
#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/components/m_info_card/m_info_card_vexa.h"
#include "vexa_export/components/m_info_card/variants.h"
#include "vexa_export/theme/vexa_theme.h"

#include "kit/overlay.h"
#include "test_text.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <any>

using namespace vexa;

namespace {

// The window owns the overlay and the cards, so the raw pointers here and in the tests last as
// long as the window does.
class CardWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(384, 732);
        overlay = new kit::OverlayLayer(window.get());
        // The window is shown before any card is added; a child counts as visible only when its
        // parents are.
        window->show();
    }

    // Adds a card to the window and returns the card inside the wrapper. Cards stay until the test
    // ends, so later ones may lie over earlier ones. Passing no variant name selects the default
    // variant, which differs from this helper's own default.
    MInfoCard* card(QVariantMap props, MInfoCardLive live = {}, std::optional<QString> variant = S("multi-info-card"),
                    QRect at = QRect(0, 0, 384, 100)) {
        auto* wrapper = new MInfoCardVexa(info_card_variants::getVexaVariant(variant), props, live, window.get());
        wrapper->setGeometry(at);
        wrapper->show();
        QCoreApplication::processEvents();
        return wrapper->card();
    }

    std::unique_ptr<QWidget> window;
    kit::OverlayLayer* overlay = nullptr;
};

}  // namespace

TEST(EndEllipsize, CutsByBinarySearch) {
    // Every code unit is 10 wide.
    int calls = 0;
    const TextMeasure measure = [&](const QString& s) {
        ++calls;
        return 10.0 * s.size();
    };
    EXPECT_EQ(endEllipsize(S("abc"), 30, measure), S("abc"));
    // Three dots need 30, so at 20 they don't fit, but they are still returned as the shortest
    // result. At 30 they fit with no room for a letter, and at 50 there is room for two.
    EXPECT_EQ(endEllipsize(S("abcdef"), 20, measure), S("..."));
    EXPECT_EQ(endEllipsize(S("abcdef"), 30, measure), S("..."));
    EXPECT_EQ(endEllipsize(S("abcdef"), 50, measure), S("ab..."));
    const QString emoji = S("a\U0001F600bcdef");  // a, a surrogate pair, then bcdef
    // Two code units would fit here, but the second is the first half of the emoji. The cut moves
    // back to one unit so that the pair isn't split.
    EXPECT_EQ(endEllipsize(emoji, 50, measure), S("a..."));
    calls = 0;
    const QString longText(1000, QLatin1Char('x'));
    // 17 letters and the dots take 200 of the 205 available, while 18 letters would take 210.
    EXPECT_EQ(endEllipsize(longText, 205, measure), QString(17, QLatin1Char('x')) + S("..."));
    // Halving a range of 1000 takes about ten steps, so this bound holds for a binary search and
    // fails for one that tries each length in turn.
    EXPECT_LE(calls, 2 + 11);
}

TEST(MInfoCardProps, IconsAndParsers) {
    struct Case {
        int type;
        bool isApp;
        const char* icon;
    };
    // Types 2, 3, 5 and 7 settle the icon by themselves. For the unknown type 0 the app flag
    // decides between mobile and pc.
    for (const Case& c : {Case{2, false, "mobile"}, Case{3, false, "pad"}, Case{5, false, "pc"}, Case{7, true, "pc"},
                          Case{0, true, "mobile"}, Case{0, false, "pc"}})
        EXPECT_EQ(infoCardDeviceIconName(c.type, c.isApp), S(c.icon)) << c.type;
    const MInfoCardProps defaults = parseInfoCardProps({});
    EXPECT_EQ(defaults.deviceName, S("MacBook Pro"));
    EXPECT_TRUE(defaults.isCurrentDevice);
    EXPECT_EQ(parseInfoCardProps({{S("deviceType"), S("3")}}).deviceType, 3);
    // A fraction is cut off rather than rounded, so 7.9 gives 7. Text that isn't a number gives 0
    // and so leads to the icon for an unknown type.
    EXPECT_EQ(parseInfoCardProps({{S("deviceType"), 7.9}}).deviceType, 7);
    EXPECT_EQ(parseInfoCardProps({{S("deviceType"), S("pc")}}).deviceType, 0);
    const QVariantMap theme = vexaTheme();
    for (const QVariant& none : {QVariant(S("none")), QVariant(0), QVariant(S("border_width.semantic.alias.none"))})
        EXPECT_DOUBLE_EQ(infoCardBorderWidth(theme, none), 0) << none.toString().toStdString();
    // A width that isn't set means a border of 1, whereas the three ways of writing none above
    // mean no border.
    EXPECT_DOUBLE_EQ(infoCardBorderWidth(theme, QVariant()), 1);
    // The theme map is empty, so the transparent colour is known by its name alone. A name that
    // can't be resolved gives the fallback colour.
    EXPECT_EQ(infoCardColor({}, S("color.semantic.type_border_color.transparent"), Qt::red).alpha(), 0);
    EXPECT_EQ(infoCardColor({}, S("color.semantic.nothing"), Qt::red), QColor(Qt::red));

    PreviewPayload wrong;
    wrong.componentName = S("MInfoCard");
    // The validator is passed as a std::any and must hold exactly the expected type. A number in
    // its place makes the build itself throw, instead of failing later during a rename.
    wrong.extras.insert(S("nameValidator"), 3);
    EXPECT_THROW(createDefaultComponentRegistry().build(wrong), std::bad_any_cast);
}

TEST_F(CardWindow, HeaderParts) {
    TextEditingController controller;
    MInfoCardLive live;
    live.renameController = &controller;
    // An empty icon name leaves the choice to the device type, 3 giving "pad". A name that is
    // given wins over the type, as the card with "pc" and type 2 shows below.
    MInfoCard* c = card({{S("deviceType"), 3}, {S("icon"), S("")}}, live);
    EXPECT_EQ(c->deviceIcon()->shownName(), S("pad"));
    EXPECT_TRUE(c->onlineDot());
    ASSERT_TRUE(c->badge());
    ASSERT_TRUE(c->actionButton());
    EXPECT_EQ(c->actionButton()->objectName(), S("info-card-action-button"));
    EXPECT_EQ(card({{S("icon"), S("pc")}, {S("deviceType"), 2}})->deviceIcon()->shownName(), S("pc"));

    // The current device without rename has no action button; loading shows the spinner anyway.
    MInfoCard* bare = card({{S("showRenameButton"), false}}, live);
    EXPECT_FALSE(bare->actionButton());
    MInfoCard* loading = card({{S("showRenameButton"), false}, {S("isLoading"), true}}, live);
    EXPECT_TRUE(loading->spinner());
    EXPECT_FALSE(loading->actionButton());
    // "default-info-card" shows neither badge nor action.
    MInfoCard* plain = card({}, live, std::nullopt);
    EXPECT_FALSE(plain->badge());
    EXPECT_FALSE(plain->actionButton());
    EXPECT_DOUBLE_EQ(plain->look().borderWidth, 1);
    EXPECT_EQ(plain->look().padding, QMarginsF(8, 8, 8, 8));
    // Margins are listed as left, top, right, bottom, so this variant has 12 at the sides and 14
    // above and below.
    EXPECT_EQ(c->look().padding, QMarginsF(12, 14, 12, 14));
    EXPECT_DOUBLE_EQ(c->look().borderWidth, 0);

    EXPECT_EQ(c->valueTexts().size(), 2);
    // The third value needs both the flag and a version text. With the flag alone the card keeps
    // two.
    MInfoCard* client = card({{S("showClientVersion"), true}, {S("clientVersion"), S("1.2.3")}});
    EXPECT_EQ(client->valueTexts().size(), 3);
    EXPECT_EQ(card({{S("showClientVersion"), true}})->valueTexts().size(), 2);
}

TEST_F(CardWindow, ActionMenuPlacementAndEntries) {
    TextEditingController controller;
    int unbound = 0;
    MInfoCardLive live;
    live.renameController = &controller;
    live.onUnbind = [&] { ++unbound; };
    struct Case {
        int cardWidth;
        int left;
    };
    // The multi variant pads 12 on the right, so the button's right edge is the card's width - 12.
    for (const Case& k : {Case{356, 179}, Case{132, 0}, Case{396, 219}}) {
        // The menu is 165 wide and ends at the button's right edge. For a card of 356 that is 344
        // - 165 = 179. For 132 it would be 120 - 165 = -45, which is held at 0. For 396 it is 384
        // - 165 = 219, ending exactly at the window's edge.
        MInfoCard* c = card({{S("isCurrentDevice"), false}}, live, S("multi-info-card"), QRect(0, 0, k.cardWidth, 100));
        QTest::mouseClick(c->actionButton(), Qt::LeftButton, {}, QPoint(10, 10));
        ASSERT_TRUE(c->menu());
        EXPECT_EQ(c->menu()->x(), k.left) << k.cardWidth;
        EXPECT_EQ(c->menu()->width(), 165);
        EXPECT_EQ(c->menu()->items().size(), 2);
        c->closeActionMenu();
    }
    // The current device can't be unbound from its own card, so its menu holds the rename entry
    // alone.
    MInfoCard* current = card({}, live);
    current->openActionMenu();
    ASSERT_EQ(current->menu()->items().size(), 1);
    EXPECT_EQ(current->menu()->items()[0]->objectName(), S("info-card-menu-rename"));
    current->closeActionMenu();

    MInfoCard* other = card({{S("isCurrentDevice"), false}}, live);
    other->openActionMenu();
    // For another device unbinding is the second entry. Running an entry also closes the menu.
    QTest::mouseClick(other->menu()->items()[1], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(unbound, 1);
    EXPECT_FALSE(other->menu());

    // Keyboard: the "more" button and the entries take Tab focus, are announced as buttons, and
    // Space or Enter runs them; the menu opened from the keyboard puts the focus on its first entry.
    MInfoCard* keyed = card({{S("isCurrentDevice"), false}}, live);
    QWidget* more = keyed->actionButton();
    EXPECT_TRUE(more->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* moreA11y = QAccessible::queryAccessibleInterface(more);
    ASSERT_NE(moreA11y, nullptr);
    EXPECT_EQ(moreA11y->role(), QAccessible::Button);
    more->setFocus(Qt::TabFocusReason);
    QTest::keyClick(more, Qt::Key_Space);
    ASSERT_TRUE(keyed->menu());
    QWidget* entry = keyed->menu()->items()[1];
    EXPECT_TRUE(entry->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(entry)->role(), QAccessible::Button);
    // Only the first entry has the focus. The key press below is sent directly to the second
    // entry, so it doesn't depend on moving the focus there.
    EXPECT_EQ(QApplication::focusWidget(), keyed->menu()->items()[0]);
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(unbound, 2);
    EXPECT_FALSE(keyed->menu());
}

TEST_F(CardWindow, BorderAlphaIsFourTenths) {
    MInfoCard* c = card({}, {}, S("multi-info-card"));
    // The tolerance allows for alpha being stored as a whole number of steps.
    EXPECT_NEAR(c->look().borderColor.alphaF(), 0.4, 0.01);
}

TEST_F(CardWindow, RenameOutcomes) {
    TextEditingController controller;
    QList<QPair<QString, QString>> reports;
    MInfoCardLive live;
    live.renameController = &controller;
    live.onRenameDevice = [&](const QString& id, const QString& name) { reports.append({id, name}); };
    // The validator returns a message to refuse a name, or nothing to accept it.
    live.nameValidator = [](const QString& name) -> std::optional<QString> {
        if (name.size() > 10) return S("too long");
        return std::nullopt;
    };
    MInfoCard* c = card({}, live);
    // Runs one rename from the menu to the Return key. It needs a card that isn't being edited,
    // and it checks that the editor starts with the current name each time, so text left from an
    // earlier attempt would show up.
    auto rename = [&](const QString& text) {
        c->openActionMenu();
        QTest::mouseClick(c->menu()->items()[0], Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(c->isEditing());
        EXPECT_EQ(controller.text(), S("MacBook Pro"));
        controller.setText(text);
        QTest::keyClick(c->renameEditor(), Qt::Key_Return);
        QCoreApplication::processEvents();
    };
    // A blank name ends the editing without a report. So does the old name with spaces around it,
    // because names are compared after trimming.
    rename(S("   "));
    EXPECT_FALSE(c->isEditing());
    rename(S(" MacBook Pro "));
    EXPECT_FALSE(c->isEditing());
    EXPECT_TRUE(reports.isEmpty());
    // This name has 18 characters and the limit is 10. The editor stays open with the message, so
    // the next attempt types into it directly instead of going through the menu.
    rename(S("A much longer name"));
    EXPECT_TRUE(c->isEditing());
    EXPECT_EQ(c->renameError(), S("too long"));
    EXPECT_TRUE(c->renameErrorLabel()->isVisible());
    EXPECT_EQ(c->renameErrorLabel()->text(), S("too long"));
    // A valid name: submit and the focus loss that follows report once.
    controller.setText(S(" New "));
    QTest::keyClick(c->renameEditor(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(c->isEditing());
    // Exactly one entry is expected, with the name trimmed and the default device id.
    EXPECT_EQ(reports, (QList<QPair<QString, QString>>{{S("device-001"), S("New")}}));

    // A tap outside commits.
    reports.clear();
    c->openActionMenu();
    QTest::mouseClick(c->menu()->items()[0], Qt::LeftButton, {}, QPoint(5, 5));
    controller.setText(S("Other"));
    // The point lies far below the card, which covers only the top 100 of the window.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(200, 600));
    QCoreApplication::processEvents();
    EXPECT_FALSE(c->isEditing());
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(CardWindow, TipsAboveAndBelow) {
    const QVariantMap props{{S("deviceName"), S("A very long device name that cannot fit in the narrow card at all")}};
    // At the top of the window there is no room above the name, so the tip opens below it with its
    // arrow pointing up.
    MInfoCard* top = card(props, {}, S("multi-info-card"), QRect(0, 0, 200, 100));
    ASSERT_TRUE(top->nameText()->isTruncated());
    EXPECT_TRUE(top->nameText()->shownText().endsWith(S("...")));
    top->nameText()->showTip();
    ASSERT_TRUE(top->nameText()->isTipShown());
    TipBubble* bubble = top->nameText()->tipHost()->bubble();
    EXPECT_TRUE(bubble->arrowUp());
    EXPECT_EQ(bubble->width(), top->content()->width());
    const QPoint nameInWindow = top->nameText()->mapTo(window.get(), QPoint(0, 0));
    // Both positions are mapped to the window before they are compared, since the bubble and the
    // name may have different parents. The bubble starts 2 below the name.
    EXPECT_EQ(bubble->mapTo(window.get(), QPoint(0, 0)).y(), nameInWindow.y() + top->nameText()->height() + 2);
    top->nameText()->hideTip();

    // This card ends at 632 + 100 = 732, the bottom of the window, so the tip goes above and the
    // arrow points down.
    MInfoCard* bottom = card(props, {}, S("multi-info-card"), QRect(0, 632, 200, 100));
    bottom->nameText()->showTip();
    ASSERT_TRUE(bottom->nameText()->isTipShown());
    EXPECT_FALSE(bottom->nameText()->tipHost()->bubble()->arrowUp());
    bottom->nameText()->hideTip();

    // A text that fits shows whole and never tips; a blank one never tips.
    MInfoCard* fits = card({{S("deviceName"), S("Mac")}});
    EXPECT_FALSE(fits->nameText()->isTruncated());
    EXPECT_EQ(fits->nameText()->shownText(), S("Mac"));
    // Eighty spaces in a narrow card still give no tip, since there is nothing to read in it.
    MInfoCard* blank =
        card({{S("deviceName"), QString(80, QLatin1Char(' '))}}, {}, S("multi-info-card"), QRect(0, 200, 120, 100));
    blank->nameText()->showTip();
    EXPECT_FALSE(blank->nameText()->isTipShown());
}

TEST_F(CardWindow, ScrollingHidesTheTip) {
    auto* scroll = new QScrollArea(window.get());
    scroll->setGeometry(0, 0, 200, 300);
    // Neither the list nor the card wrapper gets a parent here. The layout hands the wrapper to
    // the list, and the scroll area takes over the list in setWidget().
    auto* list = new QWidget;
    auto* col = new QVBoxLayout(list);
    auto* wrapper = new MInfoCardVexa(info_card_variants::getVexaVariant(S("multi-info-card")),
                                      {{S("deviceName"), S("A device name far too long for a narrow card to show")}});
    col->addWidget(wrapper);
    // The extra 800 makes the list taller than the 300 high view, so the scroll bar has a range in
    // which to move.
    col->addSpacing(800);
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->show();
    QCoreApplication::processEvents();
    AnchoredTipText* name = wrapper->card()->nameText();
    ASSERT_TRUE(name->isTruncated());
    name->showTip();
    ASSERT_TRUE(name->isTipShown());
    // Scrolling moves the name away from where its tip was placed, so the tip has to close.
    scroll->verticalScrollBar()->setValue(40);
    QCoreApplication::processEvents();
    EXPECT_FALSE(name->isTipShown());
}
