// Plan prices, the checkout policy and the subscription pages against the fake manager, with the
// real ICU currency data, rendered in zh and en.
#include "settings_fixture.h"
#include "settings_flows.h"

#include "shared/base/external_url.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/subscription/base_sub_service.h"
#include "shared/common/subscription/subscription_dialogs.h"
#include "shared/common/subscription/subscription_type.h"
#include "shared/models/manager_config.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/modules/my_subscribe/common_my_subscribe_widget.h"
#include "shared/modules/my_subscribe/my_subscribe_texts.h"
#include "shared/modules/subscription_plan/common_subscription_plan_widget.h"

#include <QLabel>

using namespace settingstest;
using doro::BaseSubService;
using doro::CommonSubscriptionPlanController;
using doro::CommonSubscriptionPlanWidget;
using fake::StripeProduct;
using Reply = FakeManager::Reply;

namespace {

// Stands in for the real launcher: it keeps each address as text in call order and opens nothing,
// so a test can check both that a launch happened and that none did.
class RecordingLauncher : public doro::UrlLauncher {
public:
    QStringList opened;
    void launch(const QUrl& url) override { opened << url.toString(); }
};

// Wraps the address unchecked, so a test can also hand out an empty link or one that is no address
// at all.
std::shared_ptr<pb::Subscription::PaymentLink> link(const std::string& url) {
    auto l = std::make_shared<pb::Subscription::PaymentLink>();
    l->set_link(url);
    return l;
}

class PlansTest : public SettingsFixture {
protected:
    // The base SetUp runs first because the service below is built from its model and userService.
    // The launcher is a member of this fixture, so the registry gets a shared_ptr with an empty
    // deleter and never frees it.
    void SetUp() override {
        SettingsFixture::SetUp();
        managerConfig = std::make_unique<ManagerConfig>();
        managerConfig->subscriptionEnabled.set(true);
        doro::UserLoginStorage::setAccessToken(QStringLiteral("access-1"));
        subs = std::make_unique<BaseSubService>(*managerConfig, *model, *userService);
        kit::Deps::instance().put<doro::UrlLauncher>(std::shared_ptr<doro::UrlLauncher>(&launcher, [](auto*) {}));
    }
    // The launcher leaves the registry while it is still alive, before the base takes down the
    // window and the services.
    void TearDown() override {
        kit::Deps::instance().remove<doro::UrlLauncher>({}, true);
        SettingsFixture::TearDown();
    }

    // The reply stays in force until the next call. An open chooser goes on showing its old prices
    // until it asks again, which is how the tests reprice a plan behind its back.
    void answerProducts(const std::vector<StripeProduct>& products) {
        manager->setReply("GetStripeProductInfo", Reply::ok(fake::stripeProducts(products)));
    }

    // The product reply must be set before this call, since mounting starts the load. The page
    // sits in the fixture's window, so pictures of the window include it, and it uses subs, which
    // outlives the window.
    CommonSubscriptionPlanWidget* openChooser() {
        auto* page = new CommonSubscriptionPlanWidget(*managerConfig, subs.get(), window.get());
        page->setGeometry(0, 0, 256, 732);
        page->mount();
        page->show();
        waitFor([&] { return !page->controller()->loading(); });
        settle();
        return page;
    }

    // Saves name_zh.png and name_en.png. prepare runs after each language switch and before the
    // events settle, so a page can rebuild its texts in time for the picture. The language is zh
    // on return, whatever it was before.
    void render(const QString& area, const QString& name, const std::function<void()>& prepare = {}) {
        for (const QString& lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            setLanguage(lang);
            if (prepare) prepare();
            settle();
            savePng(area, name + QLatin1Char('_') + lang + QStringLiteral(".png"));
        }
        setLanguage(QStringLiteral("zh"));
    }

    // Declared before subs, which is built on it, so that it is destroyed after subs.
    std::unique_ptr<ManagerConfig> managerConfig;
    std::unique_ptr<BaseSubService> subs;
    RecordingLauncher launcher;
};

}  // namespace

// Minor units are scaled by the currency's own number of decimals: 9999 usd is 99.99, but 1200 jpy
// stays 1200. Whole amounts drop the decimals (1200 usd reads "12"), others keep two (1250 eur
// reads "12.50"). The code's case does not matter for the symbol, and an unknown code such as qqq
// serves as its own symbol with two decimals.
TEST(PlanPrices, CurrenciesFromIcuAndPriceTexts) {
    struct Case {
        const char* currency;
        qint64 minor;
        QString symbol;
        double price;
        QString text;
    };
    const std::vector<Case> cases{
        {"usd", 9999, QStringLiteral("$"), 99.99, QStringLiteral("99.99")},
        {"USD", 1200, QStringLiteral("$"), 12, QStringLiteral("12")},
        {"eur", 1250, QString::fromUtf8("€"), 12.5, QStringLiteral("12.50")},
        {"jpy", 1200, QString::fromUtf8("¥"), 1200, QStringLiteral("1200")},
        {"qqq", 999, QStringLiteral("qqq"), 9.99, QStringLiteral("9.99")},
    };
    for (const Case& k : cases) {
        // The plan type comes before the product name here, the reverse of the order in
        // StripeProduct.
        const auto p = BaseSubService::planProduct(QStringLiteral("yearly"), QStringLiteral("Pro"),
                                                   QString::fromLatin1(k.currency), k.minor);
        EXPECT_EQ(p.currencySymbol, k.symbol) << k.currency;
        EXPECT_DOUBLE_EQ(p.price, k.price) << k.currency;
        EXPECT_EQ(p.priceText, k.text) << k.currency;
    }
    // "usd" reads "$" in either language.
    setLanguage(QStringLiteral("zh"));
    // Chinese is the telling case, because ICU's Chinese data writes this currency as "US$".
    EXPECT_EQ(doro::currencySymbol(QStringLiteral("usd")), QStringLiteral("$"));
}

// An address passes only with https, no user info, and a host that is stripe.com or ends in it
// after a dot. Hence evilstripe.com fails although it ends in the same letters, and
// checkout.stripe.com.evil.example fails although it starts with an allowed host. An empty address
// is refused too.
TEST(PlanPrices, PaymentAddressPolicy) {
    const std::vector<std::pair<QString, bool>> cases{
        {QStringLiteral("https://checkout.stripe.com/c/pay/cs_1"), true},
        {QStringLiteral("https://billing.stripe.com/p/session/x"), true},
        {QStringLiteral("https://stripe.com/"), true},
        {QStringLiteral("http://checkout.stripe.com/c/pay/cs_1"), false},
        {QStringLiteral("https://user:pw@checkout.stripe.com/c"), false},
        {QStringLiteral("https://checkout.stripe.com.evil.example/c"), false},
        {QStringLiteral("https://evilstripe.com/c"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QString(), false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(doro::isAllowedPaymentUrl(QUrl(url)), ok) << url.toStdString();
}

// Walks one open chooser through several product lists. The controller is asked for its texts
// after each refresh, so every step builds on the selection and prices left by the one before.
TEST_F(PlansTest, TheChooserShowsPricesHintAndSelectionRule) {
    answerProducts({{"Pro", "yearly", "usd", 9999}, {"Basic", "monthly", "usd", 999}});
    setLanguage(QStringLiteral("en"));
    auto* page = openChooser();
    auto* c = page->controller();
    ASSERT_FALSE(c->loadFailed());
    EXPECT_EQ(c->getNumericPart(QStringLiteral("yearly")), QStringLiteral("99.99"));
    EXPECT_EQ(c->getNumericPart(QStringLiteral("monthly")), QStringLiteral("9.99"));
    // 99.99 / 12 is 8.33, shown as 8.3. Twelve months at 9.99 cost 119.88, so the yearly plan
    // saves 19.89, or 16.6%, rounded to 17.
    EXPECT_EQ(c->monthlyHint(), QStringLiteral("Just $8.3 per month. Save 17%."));
    // The label is found by its object name, to show that the controller's text really reaches the
    // card.
    auto* hint = page->findChild<QLabel*>(QStringLiteral("plan.card.yearly.hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QStringLiteral("Just $8.3 per month. Save 17%."));
    render(QStringLiteral("plans"), QStringLiteral("plan_chooser"), [&] { page->setState(); });
    // Each feature line says something of its own, in either language.
    for (const char* lang : {"zh", "en"}) {
        setLanguage(QString::fromLatin1(lang));
        page->setState();
        // Settling also runs deferred deletes, so labels that a rebuild has queued for deletion
        // are not counted below.
        settle();
        QStringList features;
        for (QLabel* l : page->findChildren<QLabel*>(QStringLiteral("plan.feature"))) features << l->text();
        EXPECT_EQ(features.size(), 6) << lang;
        features.removeDuplicates();
        // The count must still be six once equal texts are dropped, so a repeated or
        // untranslated-to-the-same line fails here.
        EXPECT_EQ(features.size(), 6) << lang;
    }
    setLanguage(QStringLiteral("en"));

    // A yearly plan no cheaper than twelve months: no saving clause.
    answerProducts({{"Pro", "yearly", "usd", 24000}, {"Basic", "monthly", "usd", 1000}});
    ASSERT_TRUE(QCoro::waitFor(c->refreshPrices()));
    // 240 / 12 is 20, twice the monthly price of 10.
    EXPECT_EQ(c->monthlyHint(), QStringLiteral("Just $20 per month."));
    answerProducts({{"Pro", "yearly", "usd", 12000}, {"Basic", "monthly", "usd", 1000}});
    ASSERT_TRUE(QCoro::waitFor(c->refreshPrices()));
    // The boundary: 120 a year equals twelve times 10, and a saving of zero is left out as well.
    EXPECT_EQ(c->monthlyHint(), QStringLiteral("Just $10 per month."));

    // Only a monthly product: the selection moves there; the yearly card stays without price.
    answerProducts({{"Basic", "monthly", "usd", 999}});
    // A missing yearly product still counts as a successful refresh.
    ASSERT_TRUE(QCoro::waitFor(c->refreshPrices()));
    EXPECT_EQ(c->selectedPlan(), QStringLiteral("monthly"));
    EXPECT_EQ(c->getNumericPart(QStringLiteral("yearly")), QString());
    // The symbol stays available although the price text is empty.
    EXPECT_EQ(c->getCurrencySymbol(QStringLiteral("yearly")), QStringLiteral("$"));
    settle();
    EXPECT_NE(page->card(QStringLiteral("yearly")), nullptr);

    // Two products of one type: the price of the one the checkout buys (the first, dearest).
    answerProducts({{"Plus", "monthly", "usd", 1900}, {"Basic", "monthly", "usd", 900}});
    ASSERT_TRUE(QCoro::waitFor(c->refreshPrices()));
    EXPECT_EQ(c->getNumericPart(QStringLiteral("monthly")), QStringLiteral("19"));
}

// A checkout first reads the products again and compares them with the shown prices. Only if they
// agree does it ask for a payment link, and only an allowed link is published on the action bus as
// an intent. The steps below break this chain at each point in turn.
TEST_F(PlansTest, ChangedPricesStopTheCheckoutAndTheLinkPolicyHolds) {
    answerProducts({{"Pro", "yearly", "usd", 9999}, {"Basic", "monthly", "usd", 999}});
    auto* page = openChooser();
    auto* c = page->controller();
    std::vector<doro::SubscriptionPayIntent> intents;
    // The intent travels in the first of the three payload values. The callback writes to the
    // local vector, so the subscription is cancelled at the end of the test while that vector
    // still exists.
    doro::UiActionSubscription spy = c->uiActionBus.on(
        doro::UiActionType::subscriptionCheckout,
        [&](const QVariant& d1, const QVariant&, const QVariant&) {
            intents.push_back(d1.value<doro::SubscriptionPayIntent>());
        },
        &intents);

    // Repriced on the manager since the chooser loaded: no link is asked for.
    answerProducts({{"Pro", "yearly", "usd", 8999}, {"Basic", "monthly", "usd", 999}});
    QCoro::waitFor(c->requestCheckout());
    settle();
    EXPECT_EQ(manager->callCount("GetStripePaymentLink"), 0);
    ASSERT_FALSE(ui.toasts.empty());
    EXPECT_EQ(ui.toasts.back().text, kit::tr(QStringLiteral("subscriptionPlanUpdated")));
    // The refused checkout has taken over the new price. The link cases below depend on this: the
    // manager still answers 8999, so the prices now agree and the checkout goes on to the link.
    EXPECT_EQ(c->getNumericPart(QStringLiteral("yearly")), QStringLiteral("89.99"));
    EXPECT_TRUE(intents.empty());

    struct Case {
        Reply reply;
        bool intent;
    };
    const std::vector<Case> cases{
        {Reply::ok(link("https://checkout.stripe.com/c/pay/cs_1")), true},
        {Reply::ok(link("http://checkout.stripe.com/c/pay/cs_1")), false},
        {Reply::ok(link("https://pay.evil.example/c")), false},
        {Reply::ok(link("")), false},
        {Reply::ok(link("error")), false},
        {Reply::envelope("shared.internal", "", grpc::StatusCode::INTERNAL), false},
    };
    // Toasts and intents are cleared each round, so what is found afterwards belongs to this
    // reply. A refused link and a failed call look the same to the user: no intent and the same
    // toast.
    for (const Case& k : cases) {
        manager->setReply("GetStripePaymentLink", k.reply);
        ui.toasts.clear();
        intents.clear();
        QCoro::waitFor(c->requestCheckout());
        settle();
        EXPECT_EQ(intents.size(), k.intent ? 1u : 0u);
        if (k.intent) {
            EXPECT_EQ(intents[0].plan, doro::SubscriptionPlan::yearly);
            EXPECT_EQ(intents[0].uri.host(), QStringLiteral("checkout.stripe.com"));
        } else {
            ASSERT_FALSE(ui.toasts.empty());
            EXPECT_EQ(ui.toasts.back().text, kit::tr(QStringLiteral("failedToSubscribe")));
        }
    }
    const auto calls = manager->calls("GetStripePaymentLink");
    ASSERT_FALSE(calls.empty());
    // The yearly plan is selected, so the request must name its product, "Pro", and not "Basic".
    // The cast to a reference throws if the recorded request has another type.
    EXPECT_EQ(dynamic_cast<const pb::Subscription::PaymentLinkReq&>(*calls[0].requests[0]).product_name(), "Pro");

    // Products gone before checkout: the error block.
    manager->setReply("GetStripeProductInfo", Reply::ok(fake::stripeProducts({})));
    ui.toasts.clear();
    // The same re-read that notices new prices also finds the empty list, so the chooser turns to
    // its failed state without being reopened.
    QCoro::waitFor(c->requestCheckout());
    settle();
    EXPECT_TRUE(c->loadFailed());
    EXPECT_EQ(ui.toasts.back().text, kit::tr(QStringLiteral("failedToLoadProducts")));
    render(QStringLiteral("plans"), QStringLiteral("plan_chooser_failed"));
    spy.cancel();
}

// Managing a subscription depends on the method it was bought with: Stripe leads to the billing
// portal in the launcher, the two app stores to a dialog, and an empty method to nothing.
TEST_F(PlansTest, ThePortalByTheLowerCasedMethodAndTheDialogs) {
    AccessControlModel access;
    // Both entries are registered without ownership. access lives on this test's stack, so it has
    // to leave the registry before the test returns.
    kit::Deps::instance().put<AccessControlModel>(std::shared_ptr<AccessControlModel>(&access, [](auto*) {}));
    kit::Deps::instance().put<net::UserService>(std::shared_ptr<net::UserService>(userService.get(), [](auto*) {}));
    auto portal = std::make_shared<pb::Subscription::PortUrl>();
    portal->set_url("https://billing.stripe.com/p/session/demo");
    manager->setReply("GetStripeBillingPortalUrl", Reply::ok(portal));

    struct Case {
        QString method;
        int portalCalls;
        int dialogs;
    };
    // Each case gives the method, the expected portal calls, which equal the expected launches,
    // and the expected open dialogs. "Stripe" and "GooglePlay" are in mixed case to show that case
    // is ignored.
    for (const Case& k : {Case{QStringLiteral("Stripe"), 1, 0}, Case{QStringLiteral("appstore"), 0, 1},
                          Case{QStringLiteral("GooglePlay"), 0, 1}, Case{QString(), 0, 0}}) {
        manager->clearCalls();
        launcher.opened.clear();
        access.subscriptionMethod.set(k.method);
        // Started without waiting for its end, so the dialog can be inspected while it is open.
        kit::spawn(doro::SubscriptionManager::goToStoreManager(window.get(), access, userService.get()));
        settle(30);
        // With no portal call expected this is true at once, so those cases rely on the 30 rounds
        // above to let a dialog, or a wrong launch, appear. The Stripe case waits for the launch
        // itself.
        waitFor([&] { return k.portalCalls == 0 || !launcher.opened.isEmpty(); });
        EXPECT_EQ(manager->callCount("GetStripeBillingPortalUrl"), k.portalCalls) << k.method.toStdString();
        EXPECT_EQ(launcher.opened.size(), k.portalCalls) << k.method.toStdString();
        EXPECT_EQ(layer->dialogCount(), k.dialogs) << k.method.toStdString();
        if (k.method == QLatin1String("appstore")) {
            setLanguage(QStringLiteral("en"));
            // The device list goes into the sentence as it is, separators included.
            EXPECT_EQ(doro::SubscriptionDialog::text(QStringLiteral("iPhone|iPad|MacOS"), QStringLiteral("App Store")),
                      QStringLiteral("You are currently subscribed to this product through App Store.Please manage "
                                     "your subscription in iPhone|iPad|MacOS."));
            setLanguage(QStringLiteral("zh"));
            savePng(QStringLiteral("plans"), QStringLiteral("store_dialog_zh.png"));
        }
        // Closing here makes the next case count its dialogs from zero.
        layer->closeAllDialogs();
        settle();
        EXPECT_FALSE(doro::LoadingOverlay::isShowing());
    }

    // An off-list portal opens nothing.
    portal->set_url("https://billing.evil.example/p");
    manager->setReply("GetStripeBillingPortalUrl", Reply::ok(portal));
    launcher.opened.clear();
    access.subscriptionMethod.set(QStringLiteral("stripe"));
    // Awaited to the end this time, so an empty list means that the flow finished without a
    // launch, not that it was still running.
    QCoro::waitFor(doro::SubscriptionManager::goToStoreManager(window.get(), access, userService.get()));
    EXPECT_TRUE(launcher.opened.isEmpty());

    // The pay dialog: its button runs the action, then closes.
    for (const QString& lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
        setLanguage(lang);
        int confirmed = 0;
        // The action holds a reference to this round's counter, so the dialog must be gone before
        // the round ends, which the last check of the loop confirms.
        doro::SubscriptionManager::showPayDialog(window.get(), [&] { ++confirmed; });
        settle();
        ASSERT_EQ(layer->dialogCount(), 1);
        savePng(QStringLiteral("plans"), QStringLiteral("pay_dialog_%1.png").arg(lang));
        auto* button = layer->findChild<QWidget*>(QStringLiteral("subscription.pay.confirm"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
        EXPECT_EQ(confirmed, 1);
        EXPECT_EQ(layer->dialogCount(), 0);
    }
    setLanguage(QStringLiteral("zh"));
    // userService belongs to the fixture and access to this test; both entries go while their
    // objects are still alive.
    kit::Deps::instance().remove<net::UserService>({}, true);
    kit::Deps::instance().remove<AccessControlModel>({}, true);
}
