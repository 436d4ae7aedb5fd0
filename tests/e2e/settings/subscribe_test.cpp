// My subscription: the policy texts in both languages, the rows by policy type, and the page for
// a free and a premium account fetched from the fake manager.
#include "settings_fixture.h"

#include "shared/common/storage/kv_store.h"
#include "shared/common/widgets/total_data_plan/subscription_action_button.h"
#include "shared/models/manager_config.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/modules/my_subscribe/common_my_subscribe_widget.h"
#include "shared/modules/my_subscribe/my_subscribe_texts.h"

#include "kit/translations.h"

#include <QLabel>

using namespace settingstest;
using doro::buildMySubscribePolicyValueParts;
using Reply = FakeManager::Reply;

namespace {

// Builds a policy from raw unit codes, as the manager sends them. The expected texts in the first
// test show how they read: traffic unit 1 gives B and 4 gives GB, time unit 1 gives days, 2 weeks,
// 3 months and 4 years. The end time is the same in each policy, so a difference in the rows comes
// from the type and the amounts.
TrafficPolicyState policy(LimitType type, qint64 trafficNum, qint64 trafficUnit, qint64 timeNum, qint64 timeUnit) {
    TrafficPolicyState s;
    s.limitType = type;
    s.trafficNum = trafficNum;
    s.trafficUnit = trafficUnit;
    s.timeNum = timeNum;
    s.timeUnit = timeUnit;
    s.endTime = QStringLiteral("2026-12-31T08:00:00Z");
    return s;
}

// Keeps just the keys in row order, so one comparison covers which rows exist and how they are
// sorted.
QStringList labels(const QList<doro::PolicyRow>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.labelKey;
    return out;
}

}  // namespace

// Each case is built twice, once per language, and must come back as a list with exactly one part.
TEST(MySubscribeTexts, PolicyValuesInBothLanguages) {
    struct Case {
        std::optional<TrafficPolicyState> state;
        QString en;
        QString zh;
    };
    // The amount and the period drop out independently. With both, 100 of unit 4 over 1 of unit 3
    // reads 100GB/Month, and a count of 3 brings the number back as 3 Months. With no amount but a
    // period, the period stands alone (1 Year). With neither, the text is Unlimited whatever the
    // type, except for noPolicy. 1536 of unit 3 is rescaled to the next unit and loses its
    // fraction: 1536 / 1024 = 1.5, shown as 1GB.
    const std::vector<Case> cases{
        {std::nullopt, QStringLiteral("Unlimited"), QString::fromUtf8("无限流量")},
        {policy(LimitType::noPolicy, 0, 0, 0, 0), QStringLiteral("No Data Policy"), QString::fromUtf8("暂无流量策略")},
        {policy(LimitType::unlimited, 0, 0, 0, 0), QStringLiteral("Unlimited"), QString::fromUtf8("无限流量")},
        {policy(LimitType::periodic, 100, 4, 1, 3), QStringLiteral("100GB/Month"), QString::fromUtf8("100GB/月")},
        {policy(LimitType::periodic, 100, 4, 3, 3), QStringLiteral("100GB/3 Months"), QString::fromUtf8("100GB/3月")},
        {policy(LimitType::oneTime, 10, 4, 30, 1), QStringLiteral("10GB in 30 days"),
         QString::fromUtf8("10GB有效期30天")},
        {policy(LimitType::oneTime, 0, 0, 1, 4), QStringLiteral("1 Year"), QString::fromUtf8("1年")},
        {policy(LimitType::periodic, 0, 0, 0, 0), QStringLiteral("Unlimited"), QString::fromUtf8("无限流量")},
        {policy(LimitType::periodic, 1536, 3, 0, 0), QStringLiteral("1GB"), QStringLiteral("1GB")},
        {policy(LimitType::oneTime, 500, 1, 2, 2), QStringLiteral("500B in 2 weeks"),
         QString::fromUtf8("500B有效期2周")},
        // A negative amount cannot be bytes: no limit.
        {policy(LimitType::oneTime, -5, 4, 0, 0), QStringLiteral("Unlimited"), QString::fromUtf8("无限流量")},
    };
    for (const Case& k : cases) {
        // The words come from the current translation table while the flag picks the Chinese form,
        // so the language and the flag have to change together.
        setLanguage(QStringLiteral("en"));
        EXPECT_EQ(buildMySubscribePolicyValueParts(k.state, false), QStringList{k.en}) << k.en.toStdString();
        setLanguage(QStringLiteral("zh"));
        EXPECT_EQ(buildMySubscribePolicyValueParts(k.state, true), QStringList{k.zh}) << k.en.toStdString();
    }
}

TEST(MySubscribeTexts, RowsFollowThePolicyType) {
    setLanguage(QStringLiteral("en"));
    // One model serves all the cases. The used amount is set once and just the policy changes,
    // which shows that the used row does not depend on the policy.
    AccessControlModel model;
    model.usedValue.set(QStringLiteral("2.5"));
    model.usedUnit.set(QStringLiteral("GB"));
    struct Case {
        std::optional<TrafficPolicyState> state;
        QStringList rows;
    };
    // Two rules make up the list. A remaining row needs a traffic limit, so a periodic policy with
    // amount 0 goes from accountDataPlan and usedTraffic straight to refreshTime. The last row
    // depends on the type: periodic has a refresh time, oneTime an expiration time, and noPolicy
    // or an absent policy has neither.
    const std::vector<Case> cases{
        {policy(LimitType::periodic, 100, 4, 1, 3),
         {QStringLiteral("accountDataPlan"), QStringLiteral("usedTraffic"), QStringLiteral("remainingTraffic"),
          QStringLiteral("refreshTime")}},
        {policy(LimitType::periodic, 0, 0, 0, 0),
         {QStringLiteral("accountDataPlan"), QStringLiteral("usedTraffic"), QStringLiteral("refreshTime")}},
        {policy(LimitType::oneTime, 10, 4, 30, 1),
         {QStringLiteral("accountDataPlan"), QStringLiteral("usedTraffic"), QStringLiteral("remainingTraffic"),
          QStringLiteral("expirationTime")}},
        {policy(LimitType::oneTime, 0, 0, 1, 4),
         {QStringLiteral("accountDataPlan"), QStringLiteral("usedTraffic"), QStringLiteral("expirationTime")}},
        {policy(LimitType::noPolicy, 0, 0, 0, 0), {QStringLiteral("accountDataPlan"), QStringLiteral("usedTraffic")}},
        {std::nullopt, {QStringLiteral("accountDataPlan"), QStringLiteral("usedTraffic")}},
    };
    for (const Case& k : cases) {
        model.currentPolicy.set(k.state);
        const auto rows = doro::mySubscribePolicyRows(model, false);
        EXPECT_EQ(labels(rows), k.rows);
        // Index 1 is the usedTraffic row in each case above; number and unit are separate fields
        // of the row.
        EXPECT_EQ(rows[1].trafficValue, std::optional<QString>(QStringLiteral("2.5")));
        EXPECT_EQ(rows[1].trafficUnit, QStringLiteral("GB"));
    }
    // Text that does not parse as a date becomes a placeholder and is not shown as it came.
    EXPECT_EQ(doro::subscribeDateText(QStringLiteral("not a date")), QStringLiteral("--"));
}

namespace {

// Adds to the settings fixture a manager configuration with subscriptions on and a second user
// service. Fetched data reaches the page through that service: the fake manager's UserGet reply
// goes to accessUsers, from there into realAccess, and the page reads its policy rows from
// realAccess.
class SubscribePageTest : public SettingsFixture {
protected:
    void SetUp() override {
        // The base comes first because the user service below is built from its model, client and
        // fake.
        SettingsFixture::SetUp();
        managerConfig = std::make_unique<ManagerConfig>();
        managerConfig->subscriptionEnabled.set(true);
        realAccess = std::make_unique<AccessControlModel>();
        // A user service that hands each fetched user to the real access-control model.
        net::UserServicePorts ports;
        ports.passkeys = &passkeys;
        ports.accessControl = realAccess.get();
        accessUsers =
            std::make_unique<net::UserService>(*model, *users, client.get(), &fake, doro::KvStore::instance(), ports);
    }
    void TearDown() override {
        // The service was built on objects of the base fixture, so it goes before the base's
        // teardown runs.
        accessUsers.reset();
        SettingsFixture::TearDown();
    }

    // Prepares the next UserGet reply; call it before open() so that the page's load receives it.
    // The type is ignored for an account without a subscription.
    void answerUser(bool subscribed, const std::string& type) {
        auto u = user("demo");
        auto* s = u->mutable_subscription();
        s->set_has_subscription(subscribed);
        if (subscribed) {
            s->set_subscription_method("stripe");
            s->set_subscription_type(type);
            s->set_subscription_start("2026-01-01T00:00:00Z");
            s->set_subscription_end("2027-01-01T00:00:00Z");
        }
        auto* a = u->mutable_access();
        // 3 GiB in bytes, 3221225472. The LL suffix matters: the value is above 2147483647, so the
        // shift would overflow a 32-bit int.
        a->set_traffic_used(3LL << 30);
        a->set_end_time("2026-12-31T00:00:00Z");
        auto* plan = a->mutable_plan();
        // A repeating plan of 100 in unit 4 per 1 of unit 3, which the page must show as
        // 100GB/Month.
        plan->set_repeat(true);
        plan->set_traffic_num(100);
        plan->set_traffic_unit(4);
        plan->set_time_num(1);
        plan->set_time_unit(3);
        manager->setReply("UserGet", Reply::ok(u));
    }

    // Returns a page whose first load has ended, successfully or not; callers check hasError()
    // themselves.
    doro::CommonMySubscribeWidget* open() {
        auto* page = new doro::CommonMySubscribeWidget(*managerConfig, *model, *realAccess, accessUsers.get(),
                                                       kit::Translations::instance(), window.get());
        page->setGeometry(0, 0, 256, 732);
        page->mount();
        page->show();
        // The load runs through the event loop, so the labels are not final until loading() turns
        // false and the loop has settled.
        waitFor([&] { return !page->controller()->loading(); });
        settle();
        return page;
    }

    std::unique_ptr<ManagerConfig> managerConfig;
    std::unique_ptr<AccessControlModel> realAccess;
    // Declared after realAccess, whose raw pointer it was given: members are destroyed in reverse
    // order, so the service goes before the model.
    std::unique_ptr<net::UserService> accessUsers;
};

}  // namespace

TEST_F(SubscribePageTest, FreeAndPremiumAccounts) {
    for (const bool premium : {false, true}) {
        answerUser(premium, "YEARLY");
        auto* page = open();
        // With a failed load the texts below would mean nothing, so the test stops here.
        ASSERT_FALSE(page->controller()->hasError());
        // English comes last on purpose: the checks after this loop compare English texts.
        for (const QString& lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            setLanguage(lang);
            // Rebuilds the page so that its texts are read again in the new language.
            page->setState();
            settle();
            savePng(QStringLiteral("plans"),
                    QStringLiteral("my_subscription_%1_%2.png").arg(premium ? "premium" : "free", lang));
        }
        auto* tier = page->findChild<QLabel*>(QStringLiteral("subscribe.tier"));
        ASSERT_NE(tier, nullptr);
        EXPECT_EQ(tier->text(), premium ? QStringLiteral("Premium/Yearly") : QStringLiteral("Free"));
        // The hint must exist for the free account and be absent for the premium one.
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("subscribe.hint")) != nullptr, !premium);
        if (auto* hint = page->findChild<QLabel*>(QStringLiteral("subscribe.hint"))) {
            // The whole hint is inside the page: wrapped, not cut at both ends.
            EXPECT_LE(hint->width(), page->width());
            // heightForWidth gives the height the wrapped text needs at the label's width; a
            // smaller label would cut off lines.
            EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));
        }
        QStringList shown;
        // Joins each row as label=value, so one lookup checks that the value sits beside its own
        // label.
        for (const auto& [label, value] : page->shownRows()) shown << label + QLatin1Char('=') + value;
        EXPECT_TRUE(shown.contains(QStringLiteral("Data Policy=100GB/Month"))) << shown.join(',').toStdString();
        // The payment platform row depends on the subscription: one such row for premium, none for
        // free.
        EXPECT_EQ(shown.filter(QStringLiteral("Platform=")).size(), premium ? 1 : 0);
        page->dispose();
        page->deleteLater();
        settle();
        setLanguage(QStringLiteral("zh"));
    }

    // The manager's subscription switch off: no subscription section.
    managerConfig->subscriptionEnabled.set(false);
    // The last UserGet reply still describes a premium account, so a missing tier label can come
    // only from the switch.
    auto* page = open();
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("subscribe.tier")), nullptr);
}

// The action button takes the page's width inside its margins, up to 380, whenever the page's
// width changes (also from nothing, for a page built before its panel was laid out).
TEST_F(SubscribePageTest, TheActionButtonFollowsThePagesWidthUpTo380) {
    answerUser(false, "YEARLY");
    auto* page = new doro::CommonMySubscribeWidget(*managerConfig, *model, *realAccess, accessUsers.get(),
                                                   kit::Translations::instance(), window.get());
    // Mounted without a geometry, to begin from a page that has not been laid out.
    page->mount();
    waitFor([&] { return !page->controller()->loading(); });
    settle();
    const auto buttonWidth = [&] {
        // Looked up afresh at each call, since a rebuild may replace the button. The -1 turns a
        // missing button into a failed comparison instead of a null access.
        auto* button = page->findChild<doro::SubscriptionActionButton*>();
        return button ? button->width() : -1;
    };
    // The margins take 32 in total: 256 - 32 = 224 and 300 - 32 = 268, while 600 - 32 = 568 is
    // capped at 380. The narrow width after the wide one checks that the button also shrinks
    // again.
    for (const auto& [pageWidth, expected] : {std::pair{256, 224}, std::pair{600, 380}, std::pair{300, 268}}) {
        page->setGeometry(0, 0, pageWidth, 732);
        page->show();
        settle();
        EXPECT_EQ(buttonWidth(), expected) << pageWidth;
    }
}

TEST_F(SubscribePageTest, RefreshIsSingleFlightAndAFailureShowsTheRetryBlock) {
    answerUser(false, "");
    auto* page = open();
    auto* c = page->controller();
    manager->clearCalls();
    // The 200 ms delay keeps the first request open long enough for a second refresh to overlap
    // it.
    manager->setReply(
        "UserGet",
        Reply::envelope("shared.internal", "", grpc::StatusCode::INTERNAL).after(std::chrono::milliseconds(200)));
    // The first refresh is started but not awaited. The second must return while loading() is
    // still true, which shows that it neither waited for the first nor sent its own request to the
    // end. The lambda has a name because its coroutine uses the captures after suspending, so the
    // closure must outlive it.
    auto twice = [&]() -> QCoro::Task<> {
        auto first = c->refreshData();
        co_await c->refreshData();
        EXPECT_TRUE(c->loading());
        co_await first;
    };
    QCoro::waitFor(twice());
    EXPECT_TRUE(c->hasError());
    settle();
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("app.error.retry")), nullptr);
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("app.error.retry"))->isVisible());

    int upgrades = 0;
    doro::UiActionSubscription spy = c->uiActionBus.on(
        doro::UiActionType::mySubscribeRequestUpgrade,
        [&](const QVariant&, const QVariant&, const QVariant&) {
            ++upgrades;
            // Calls back into the controller from inside its own notification. Without a guard
            // this would recurse; with it the count stays at 1.
            c->requestUpgrade();  // a second tap while the first is handed over
        },
        &upgrades);
    c->requestUpgrade();
    EXPECT_EQ(upgrades, 1);
    // The callback refers to locals of this test, so it leaves the bus before they go out of
    // scope.
    spy.cancel();
}
