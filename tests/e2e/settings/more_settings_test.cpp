// The settings page: its rows following the manager's switches, the stored language and a live
// switch, the manager-address tip on the kit clock, and the URL launcher channel's refusals.
#include "settings_fixture.h"

#include "plugins/url_launcher/url_launcher_plugin.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/models/manager_config.h"
#include "shared/modules/more_settings/common_more_settings_widget.h"
#include "shared/modules/more_settings/more_settings_text.h"
#include "shared/modules/more_settings/url_launcher_channel.h"
#include "shared/services/app_version/app_version_service.h"
#include "vexa_components/components/m_dropdown_field/m_dropdown_field.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "engine/binary_messenger.h"

#include "kit/clock.h"
#include "kit/translations.h"
#include "scoped_registry.h"

#include <QLabel>

using namespace settingstest;
using doro::CommonMoreSettingsWidget;

namespace {

class MoreSettingsTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        doroManager = std::make_unique<doro::DoroManager>(store.store());
        managerConfig = std::make_unique<ManagerConfig>();
        model->deviceModel.appVersion = QStringLiteral("1.4.2");
        // The real plugin answers on the hub's native side, but its opener records the URL instead
        // of starting a browser. openAnswer is read at the time of the call, so a test can turn
        // success into failure halfway through.
        launcherPlugin =
            std::make_unique<url_launcher::UrlLauncherPlugin>(hub.nativeSide(), nullptr, [this](const QUrl& url) {
                opened << url.toString();
                return openAnswer;
            });
        channel = std::make_shared<doro::UrlLauncherChannel>(hub.appSide());
        kit::Deps::instance().put<doro::ExternalUrlOpener>(channel);
    }
    void TearDown() override {
        // The registry shares ownership of the channel, which talks through this fixture's hub, so
        // the entry goes before the members are destroyed.
        kit::Deps::instance().remove<doro::ExternalUrlOpener>({}, true);
        SettingsFixture::TearDown();
    }

    CommonMoreSettingsWidget* open() {
        auto* page = new CommonMoreSettingsWidget(*managerConfig, *model, doroManager.get(), nullptr, channel.get(),
                                                  kit::Translations::instance(), {}, window.get());
        page->setGeometry(0, 0, 256, 732);
        page->mount();
        page->show();
        settle();
        return page;
    }

    template <class T = QWidget>
    T* find(QWidget* page, const char* id) {
        // Gives null for a row that is not on the page, which the tests use to prove its absence.
        // The type is part of the search, so a wrong T also gives null.
        return page->findChild<T*>(QString::fromLatin1(id));
    }

    // Each language change rebuilds the rows, so a row pointer taken before this call must be
    // looked up again after it.
    void render(const QString& name) {
        for (const QString& lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            setLanguage(lang);
            settle();
            savePng(QStringLiteral("settings"), name + QLatin1Char('_') + lang + QStringLiteral(".png"));
        }
        setLanguage(QStringLiteral("zh"));
    }

    std::unique_ptr<doro::DoroManager> doroManager;
    std::unique_ptr<ManagerConfig> managerConfig;
    // Declared before the plugin and the channel, so both of them are destroyed before the hub
    // whose sides they were given.
    engine::MessengerHub hub;
    std::unique_ptr<url_launcher::UrlLauncherPlugin> launcherPlugin;
    std::shared_ptr<doro::UrlLauncherChannel> channel;
    QStringList opened;
    bool openAnswer = true;
};

}  // namespace

TEST(MoreSettingsText, ManagerHostIsCutAtItsPortSeparator) {
    // A colon counts as the port separator when it follows the closing bracket or is the only one.
    // The bare IPv6 form has several colons and no brackets, so nothing is cut from it. Blanks
    // around the text go as well.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("a.example:7926"), QStringLiteral("a.example")},
        {QStringLiteral("a.example"), QStringLiteral("a.example")},
        {QStringLiteral("[2001:db8::1]:7926"), QStringLiteral("[2001:db8::1]")},
        {QStringLiteral("[2001:db8::1]"), QStringLiteral("[2001:db8::1]")},
        {QStringLiteral("2001:db8::1"), QStringLiteral("2001:db8::1")},
        {QStringLiteral(" 10.0.0.1:80 "), QStringLiteral("10.0.0.1")},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(doro::managerHostForDisplay(in), out) << in.toStdString();
}

TEST(MoreSettingsText, LongHostsWrapAtDots) {
    const doro::TextWidth tenEach = [](const QString& s) { return 10.0 * s.size(); };
    const QString host = QStringLiteral("manager.eu-west.corp.example.com");
    // Fits (width + 8): one line.
    EXPECT_EQ(doro::wrapAtDots(host, 10.0 * host.size() + 8, tenEach), QStringList{host});
    // Lines close before passing maxWidth - 12 = 188 (18 units).
    EXPECT_EQ(doro::wrapAtDots(host, 200, tenEach),
              (QStringList{QStringLiteral("manager.eu-west"), QStringLiteral(".corp.example.com")}));
    // 150 - 12 leaves 138, or 13 characters. "manager" has 7 and would reach 15 with ".eu-west",
    // so it closes; ".eu-west.corp" has exactly 13; ".example.com" has 12. A dot moves to the next
    // line with the part it introduces.
    EXPECT_EQ(
        doro::wrapAtDots(host, 150, tenEach),
        (QStringList{QStringLiteral("manager"), QStringLiteral(".eu-west.corp"), QStringLiteral(".example.com")}));
    // No dots, or no usable width: one line.
    EXPECT_EQ(doro::wrapAtDots(QStringLiteral("localhost-very-long"), 50, tenEach),
              QStringList{QStringLiteral("localhost-very-long")});
    EXPECT_EQ(doro::wrapAtDots(host, 0, tenEach), QStringList{host});
    // 10 - 12 is negative, so no part could ever fit; the text stays whole instead of being split
    // at each dot.
    EXPECT_EQ(doro::wrapAtDots(host, 10, tenEach), QStringList{host});
}

TEST(MoreSettingsText, TipArrowStaysEightFromEitherEnd) {
    const QRect row(0, 100, 256, 50), label(16, 115, 60, 20);
    struct Case {
        QRect details;
        int arrow;
    };
    // Middle of "Details" - 7, clamped to [8, 256 - 14 - 8].
    for (const Case& k :
         {Case{QRect(200, 115, 40, 20), 213}, Case{QRect(0, 115, 4, 20), 8}, Case{QRect(250, 115, 40, 20), 234}}) {
        // 200 + 20 - 7 gives 213, inside the range. 0 + 2 - 7 gives -5 and is raised to 8. 250 +
        // 20 - 7 gives 263 and is lowered to 234.
        const auto g = doro::managerAddressTipGeometry(row, label, k.details, 384);
        EXPECT_EQ(g.arrowOffset, k.arrow);
        // QRect::bottom() is the last row inside the rectangle, 134 for this label, so 1 leads to
        // the edge and 2 is the gap: the tip starts at 137.
        EXPECT_EQ(g.top, label.bottom() + 1 + 2);
        EXPECT_EQ(g.width, 256);
    }
    // The bubble's left is clamped to the screen.
    EXPECT_EQ(doro::managerAddressTipGeometry(QRect(300, 0, 256, 50), label, label, 384).left, 128);
}

TEST_F(MoreSettingsTest, StoredLanguageValuesAndSystemRemovesTheKey) {
    const std::vector<std::pair<std::optional<QString>, QString>> cases{
        {QStringLiteral("zh"), QStringLiteral("zh")},
        {QStringLiteral("en"), QStringLiteral("en")},
        {QStringLiteral("system"), QStringLiteral("system")},
        {QStringLiteral("fr"), QStringLiteral("system")},
        {std::nullopt, QStringLiteral("system")},
    };
    const QString key = QString::fromLatin1(doro::AppVersionStorage::kSelectedLanguage);
    for (const auto& [stored, shown] : cases) {
        // The store keeps its value from one round to the next, so the case without a stored
        // language has to remove the key itself.
        if (stored) doro::AppVersionStorage::setLanguage(*stored);
        else doro::KvStore::instance().remove(key);
        auto* page = open();
        EXPECT_EQ(page->controller()->languageValue(), shown) << stored.value_or("<none>").toStdString();
        // The page is disposed and really deleted before the next round opens another, so two
        // pages do not listen to the language at once.
        page->dispose();
        page->deleteLater();
        settle();
    }

    // "system" removes the key; the device locale of the language service then decides.
    class British : public SystemLocale {
    public:
        // Pins the device locale, so what "system" resolves to does not depend on the machine
        // running the test.
        QLocale current() const override { return QLocale(QLocale::English, QLocale::UnitedKingdom); }
    } british;
    dorotest::ScopedRegistry scoped;
    // The service holds a raw pointer to british, which is declared before the registry scope and
    // so outlives it. The page is opened after this line, when the service is already registered.
    scoped.put(std::make_shared<AppVersionService>(kit::Translations::instance(), nullptr, &british));
    auto* page = open();
    page->controller()->changeLanguage(QStringLiteral("zh"));
    EXPECT_EQ(doro::AppVersionStorage::getLanguage(), QStringLiteral("zh"));
    page->controller()->changeLanguage(QStringLiteral("system"));
    EXPECT_FALSE(doro::KvStore::instance().contains(key));
    EXPECT_EQ(doro::AppVersionStorage::getLanguage(), QStringLiteral("system"));
    EXPECT_EQ(kit::Translations::instance().locale()->language(), QLocale::English);
    page->controller()->changeLanguage(QStringLiteral("klingon"));
    // An unknown value must not become the selected one: the dropdown still shows "system", as it
    // did before.
    EXPECT_EQ(page->controller()->languageValue(), QStringLiteral("system"));
}

TEST_F(MoreSettingsTest, ALiveSwitchRetranslatesTheShownPage) {
    managerConfig->showManagerAddressInHome.set(true);
    auto* page = open();
    auto* label = find<QLabel>(page, "settings.manager.label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString::fromUtf8("域名/IP"));
    page->controller()->changeLanguage(QStringLiteral("en"));
    settle();
    // The language change rebuilds the rows, so the earlier pointer may refer to a deleted label
    // and the new one is searched for.
    label = find<QLabel>(page, "settings.manager.label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Domain/IP"));
    EXPECT_EQ(find<QLabel>(page, "settings.language.value")->text(), QStringLiteral("English"));
    page->controller()->changeLanguage(QStringLiteral("zh"));
    settle();
    EXPECT_EQ(find<QLabel>(page, "settings.language.value")->text(), QString::fromUtf8("中文"));
    EXPECT_NE(find<QLabel>(page, "settings.manager.label")->text(), QStringLiteral("Domain/IP"));
}

TEST_F(MoreSettingsTest, TheLanguageMenuOpensLeftUnderItsRowAt128Wide) {
    auto* page = open();
    auto* field = find<vexa::MDropdownField>(page, "settings.language.entry");
    ASSERT_NE(field, nullptr);
    // The row's arrow is the other rows' icon, in their column at the right.
    auto* arrow = find<vexa::MIcon>(page, "settings.language.arrow");
    QWidget* account = find<QWidget>(page, "settings.account.entry");
    ASSERT_NE(arrow, nullptr);
    ASSERT_NE(account, nullptr);
    QWidget* accountArrow = account->findChild<QWidget*>(QStringLiteral("settings-item-arrow"));
    ASSERT_NE(accountArrow, nullptr);
    EXPECT_EQ(arrow->size(), accountArrow->size());
    // Both right edges are mapped into page coordinates, because the two arrows sit in different
    // rows and their own positions cannot be compared.
    EXPECT_EQ(arrow->mapTo(page, QPoint(arrow->width(), 0)).x(),
              accountArrow->mapTo(page, QPoint(accountArrow->width(), 0)).x());
    const vexa::MDropdownFieldStyle& style = field->style();
    EXPECT_EQ(style.menuWidth, std::optional<double>(128));
    EXPECT_TRUE(style.menuGrowsLeft);
    EXPECT_EQ(style.menuOffsetX, 0);
    EXPECT_EQ(style.menuOffsetY, 0);
    EXPECT_EQ(style.menuElevation, 12);
    field->openMenu();
    settle();
    ASSERT_NE(field->menu(), nullptr);
    EXPECT_EQ(field->menu()->width(), 128);
    EXPECT_LE(field->menu()->height(), 200);
    // Its right edge under the row's right edge.
    QWidget* host = field->menuEntry()->parentWidget();
    // mapTo() needs an ancestor of the widget, and the field and the menu have different parents.
    // The parent of the menu's entry contains both, so their rectangles can be compared there.
    const QRect row(field->mapTo(host, QPoint(0, 0)), field->size());
    const QRect menu(field->menu()->mapTo(host, QPoint(0, 0)), field->menu()->size());
    EXPECT_EQ(menu.right(), row.right());
    EXPECT_GE(menu.top(), row.bottom());
    render(QStringLiteral("settings_language_menu"));
    // A language switch rebuilds the rows: the field shown now is a new one.
    if (auto* shown = find<vexa::MDropdownField>(page, "settings.language.entry")) shown->closeMenu();
}

TEST_F(MoreSettingsTest, OptionalRowsComeAndGoWithTheManagerSwitches) {
    auto* page = open();
    EXPECT_EQ(find(page, "settings.manager.row"), nullptr);
    EXPECT_EQ(find(page, "settings.feedback.entry"), nullptr);
    EXPECT_NE(find(page, "settings.account.entry"), nullptr);
    render(QStringLiteral("settings_plain"));

    // The switches are changed with the page already open, so the rows have to follow the live
    // values. They are looked up after settle(), once the rebuild has run.
    managerConfig->showManagerAddressInHome.set(true);
    managerConfig->feedbackEnabled.set(true);
    settle();
    EXPECT_NE(find(page, "settings.manager.row"), nullptr);
    EXPECT_NE(find(page, "settings.feedback.entry"), nullptr);
    render(QStringLiteral("settings_all_rows"));

    managerConfig->feedbackEnabled.set(false);
    settle();
    EXPECT_EQ(find(page, "settings.feedback.entry"), nullptr);

    // The rows raise their navigation requests.
    int security = 0, feedback = 0;
    // The controller raises a request on its bus and leaves the navigation to whoever listens.
    // Delivery is immediate: the counts are checked below without a settle().
    doro::UiActionSubscription a = page->controller()->uiActionBus.on(
        doro::UiActionType::accountSettingNavigateToAccountSecurity,
        [&](const QVariant&, const QVariant&, const QVariant&) { ++security; }, &security);
    doro::UiActionSubscription b = page->controller()->uiActionBus.on(
        doro::UiActionType::moreSettingsNavigateToFeedback,
        [&](const QVariant&, const QVariant&, const QVariant&) { ++feedback; }, &feedback);
    page->controller()->requestAccountSecurity();
    page->controller()->requestFeedback();
    EXPECT_EQ(security, 1);
    EXPECT_EQ(feedback, 1);
    a.cancel();
    b.cancel();
    EXPECT_EQ(page->controller()->currentVersionText(), QStringLiteral("v1.4.2"));
}

TEST_F(MoreSettingsTest, TheTipHides120msAfterThePointerLeavesUnlessItComesBack) {
    QCoro::waitFor(doroManager->joinManager(QStringLiteral("manager.eu-west.corp.example.com:7926")));
    kit::FakeClock clock;
    // Installed before the page opens, so the hide delay runs on this clock and time moves by
    // advance() alone.
    kit::Clock::setInstance(&clock);
    managerConfig->showManagerAddressInHome.set(true);
    auto* page = open();
    page->showManagerAddressTip();
    ASSERT_NE(page->managerAddressTip(), nullptr);
    auto* host = page->managerAddressTip()->findChild<doro::CenteredLeftWrappedText*>();
    ASSERT_NE(host, nullptr);
    // Joining the lines makes the check independent of where the host was wrapped, and shows that
    // the port of the joined address has been cut.
    EXPECT_EQ(host->lines().join(QString()), QStringLiteral("manager.eu-west.corp.example.com"));
    for (const QString& lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
        setLanguage(lang);
        settle();
        page->showManagerAddressTip();
        savePng(QStringLiteral("settings"), QStringLiteral("settings_tip_%1.png").arg(lang));
    }
    setLanguage(QStringLiteral("zh"));
    settle();
    page->showManagerAddressTip();

    page->scheduleTipHide();
    clock.advance(119);
    EXPECT_NE(page->managerAddressTip(), nullptr);
    // Showing the tip again has to cancel the pending hide. With 119 ms gone, the next advance of
    // 500 would otherwise pass the 120 ms mark and take it away.
    page->showManagerAddressTip();  // back within 120 ms
    clock.advance(500);
    EXPECT_NE(page->managerAddressTip(), nullptr);
    page->scheduleTipHide();
    clock.advance(120);
    EXPECT_EQ(page->managerAddressTip(), nullptr);
    // The page goes while the clock it scheduled on is still installed; the global pointer is
    // reset next, before the local clock leaves scope.
    page->dispose();
    kit::Clock::setInstance(nullptr);
}

TEST_F(MoreSettingsTest, UrlsOpenOnlyUnderThePolicyAndFailuresToast) {
    auto* page = open();
    const QString agreementHost = QUrl(doro::agreementWebHost()).host();
    struct Case {
        QVariant url;
        bool opens;
        bool toast;
    };
    // Plain http passes for the agreement host and is refused for another. A readable address that
    // breaks the policy gets a toast, whereas input that is no usable address is dropped silently:
    // blanks, an unclosed IPv6 bracket, and a number in place of text.
    const std::vector<Case> cases{
        {QStringLiteral("https://pages.example/terms"), true, false},
        {QStringLiteral("http://%1/service/doro/manager/user-agreement/h5?lang=zh").arg(agreementHost), true, false},
        {QStringLiteral("http://pages.example/terms"), false, true},
        {QStringLiteral("ftp://pages.example/terms"), false, true},
        {QStringLiteral("   "), false, false},
        {QStringLiteral("http://[::1"), false, false},
        {QVariant(42), false, false},
    };
    for (const Case& k : cases) {
        opened.clear();
        ui.toasts.clear();
        page->controller()->emitUiAction(doro::UiActionType::commonOpenExternalUrl, k.url);
        // The URL travels to the plugin and back as messages through the hub, so the outcome is
        // there only after the event loop has run.
        settle(20);
        EXPECT_EQ(opened.size(), k.opens ? 1 : 0) << k.url.toString().toStdString();
        EXPECT_EQ(ui.toasts.size(), k.toast ? 1u : 0u) << k.url.toString().toStdString();
        if (k.toast && !ui.toasts.empty()) {
            EXPECT_TRUE(ui.toasts[0].error);
        }
    }

    // The host could not open a web address: nothing is shown.
    openAnswer = false;
    ui.toasts.clear();
    page->controller()->emitUiAction(doro::UiActionType::commonOpenExternalUrl,
                                     QStringLiteral("https://pages.example/x"));
    settle(20);
    // The opener records the URL before it answers, so one entry here means the address passed the
    // policy and failed at the host.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(ui.toasts.empty());

    // The agreement rows hand their pages on with the web language.
    opened.clear();
    // openAnswer is still false at this point, which does not matter: the check is on the address
    // handed over, not on whether it opened.
    page->controller()->openPrivacyPolicy();
    settle(20);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].contains(QStringLiteral("/service/doro/manager/privacy-policy/h5?lang=")));
}

// The log-out button is drawn on the default background with the default text colour and an
// outline, not as a filled brand button.
TEST_F(MoreSettingsTest, TheLogOutButtonIsOutlinedOnTheDefaultBackground) {
    auto* page = open();
    QWidget* button = find(page, "settings.logout.entry");
    ASSERT_NE(button, nullptr);
    const QImage image = button->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Adds up the differences of the three channels and allows up to 23, so 8 + 8 + 7 still
    // matches and 8 + 8 + 8 does not. That absorbs small rendering differences.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
    };
    // The fill between the border and the text.
    const QColor fill = image.pixelColor(image.width() / 8, image.height() / 2);
    EXPECT_TRUE(near(fill, vexa::VexaTheme::colorBg().bgDefault())) << fill.name().toStdString();
    EXPECT_FALSE(near(fill, vexa::VexaTheme::colorBg().brand())) << fill.name().toStdString();
    // Some pixel of the label is as dark as the default text colour.
    bool darkText = false;
    // Looks through the middle third, where the label stands, and stops at the first match. Glyph
    // edges are blended with the background, so one pixel in the full text colour is enough.
    for (int x = image.width() / 3; x < image.width() * 2 / 3 && !darkText; ++x)
        for (int y = 0; y < image.height() && !darkText; ++y)
            darkText = near(image.pixelColor(x, y), vexa::VexaTheme::colorFg().defaultValue());
    EXPECT_TRUE(darkText);
}
