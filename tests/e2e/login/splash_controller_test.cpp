/*
 * Runs the splash controller against a scripted fake manager and a fake clock, and checks where a
 * start ends: a route, a sign-out, or both. Each test prepares tokens, addresses or replies first,
 * then calls start(), which builds a controller on the shared fixture services and lets it run.
 * Navigation lands in routes, while tunnel stops and handler logouts land in one ordered steps
 * list, so their sequence can be compared as well. Timeouts pass only when a test advances the
 * clock; pumping the event loop alone does not move it. The last test drives no controller: it
 * renders the splash widget in Chinese and English.
 */
#include "service_fakes.h"

#include "shared/common/i18n/languages.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/secure_store.h"
#include "shared/common/storage/token_store.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/modules/splash/common_splash_controller.h"
#include "shared/modules/splash/common_splash_widget.h"

#include "kit/clock.h"
#include "kit/translations.h"

#include <QDir>

#include <future>

using namespace repostest;
using Reply = FakeManager::Reply;
using doro::UiActionType;

namespace {

// Pins the login service to English whatever machine runs the tests. translate() hands back the
// key itself, so a text obtained through it is the key, not a sentence.
class Language : public net::LanguageInfo {
public:
    QString setting() const override { return QStringLiteral("en"); }
    bool appIsChinese() const override { return false; }
    QString deviceLanguage() const override { return QStringLiteral("en"); }
    QString translate(const QString& key) const override { return key; }
};

// What happened, in order: "stop", "logout <reason> <type>".
struct Steps {
    QStringList list;
};

class FakeTunnel : public doro::TunnelStopper {
public:
    explicit FakeTunnel(Steps& s) : steps(s) {}
    QCoro::Task<bool> stopVpn() override {
        // Recorded before the possible throw, so a failed stop still shows up in the list. As this
        // is a coroutine, the exception reaches the caller when it awaits the task, not at the
        // call.
        steps.list << "stop";
        if (fail) throw std::runtime_error("no channel");
        co_return true;
    }
    Steps& steps;
    bool fail = false;
};

class FakeLogout : public net::LogoutHandler {
public:
    explicit FakeLogout(Steps& s) : steps(s) {}
    // Only notes the call and reports success. It touches no storage, so tokens survive a sign-out
    // that goes through this handler.
    QCoro::Task<bool> logout(QString reason, QString type) override {
        steps.list << "logout " + reason + " " + type;
        co_return true;
    }
    Steps& steps;
};

class SplashTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        // The tables are registered first, so the locale finds its texts. Tests that call
        // kit::tr() get the English one.
        t.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoro::waitFor(doro::TokenStore::instance().open(store.store(), nullptr));
        doroManager = std::make_unique<doro::DoroManager>(store.store());
        // A failed join leaves SetUp here, with login still null; the test body is then skipped
        // but TearDown still runs, where resetting a null pointer does nothing.
        ASSERT_TRUE(QCoro::waitFor(doroManager->joinManager(QString::fromStdString(manager->address()))));
        login =
            std::make_unique<net::LoginService>(doroManager.get(), *model, *logins, client.get(), &language, nullptr);
        kit::Clock::setInstance(&clock);
    }
    void TearDown() override {
        // Teardown runs from user to used: the controller holds raw pointers to login and
        // doroManager, and login holds one to doroManager. The base fixture goes last because
        // login also uses its model, logins and client.
        controller.reset();
        // The clock is a member of this fixture, so it must be uninstalled before the fixture is
        // destroyed.
        kit::Clock::setInstance(nullptr);
        login.reset();
        doroManager.reset();
        ServicesFixture::TearDown();
    }

    // May be called several times in a test. The new controller is built before the assignment
    // destroys the previous one, and routes and steps keep their old entries unless the test
    // clears them.
    void start(bool withLogout = true) {
        doro::CommonSplashServices s;
        s.login = login.get();
        s.user = userService.get();
        s.manager = doroManager.get();
        s.client = client.get();
        s.logout = withLogout ? &logout : nullptr;
        s.tunnel = &tunnel;
        controller = std::make_unique<doro::CommonSplashController>(s);
        controller->uiActionBus.on(
            UiActionType::commonNavigate,
            [this](const QVariant& route, const QVariant&, const QVariant&) { routes << route.toString(); }, this);
        // Called after the subscription, so a navigation sent straight from onReady() is recorded
        // too.
        controller->onReady();
    }

    void signedIn() {
        doro::UserLoginStorage::setAccessToken("access-1");
        doro::UserLoginStorage::setRefreshToken("refresh-1");
    }

    // Runs the event loop (the fake clock stands still) until `done`.
    bool settle(const std::function<bool()>& done) {
        pumpUntil(done);
        return done();
    }
    // A "stop" entry alone does not count as an end, since a logout or a route is still to come
    // after it.
    bool ended() const { return !routes.isEmpty() || steps.list.filter("logout").size() > 0; }

    kit::FakeClock clock;
    Language language;
    // Declared before tunnel and logout, which keep references to it, so it is destroyed after
    // them.
    Steps steps;
    FakeTunnel tunnel{steps};
    FakeLogout logout{steps};
    std::unique_ptr<doro::DoroManager> doroManager;
    std::unique_ptr<net::LoginService> login;
    std::unique_ptr<doro::CommonSplashController> controller;
    QStringList routes;
};

TEST_F(SplashTest, WithoutATokenSignInOpensAfterThreeSeconds) {
    start();
    // Lets the controller reach its wait before time moves. The clock then goes to 2999 ms, where
    // nothing may open, and one more millisecond completes the 3000.
    pump(50);
    clock.advance(2999);
    pump(20);
    EXPECT_TRUE(routes.isEmpty());
    clock.advance(1);
    ASSERT_TRUE(settle([&] { return !routes.isEmpty(); }));
    EXPECT_EQ(routes, QStringList{"/login"});
    EXPECT_EQ(manager->callCount("UserGet"), 0);

    // A page closed during the wait opens nothing.
    routes.clear();
    start();
    pump(50);
    controller->onClose();
    clock.advance(3000);
    pump(50);
    EXPECT_TRUE(routes.isEmpty());
}

TEST_F(SplashTest, SessionChecksOpenHomeUnlessTheSessionExpired) {
    struct Case {
        const char* label;
        std::function<void()> script;
        QStringList routes;
        QStringList steps;
    };
    const QList<Case> table = {
        {"user fetched", [&] { manager->setReply("UserGet", Reply::ok(user("demo"))); }, {"/home"}, {}},
        {"fetch failed, not expired",
         [&] {
             manager->setReply("UserGet", Reply::envelope("shared.system.internal", "", grpc::StatusCode::INTERNAL));
         },
         {"/home"},
         {}},
        {"session expired",
         [&] {
             // Both tokens are reported as expired, so an attempt to refresh the session cannot
             // rescue it.
             manager->setReply("UserGet", Reply::envelope("shared.auth.access_token_expired"));
             manager->setReply("AuthRefreshToken", Reply::envelope("shared.auth.refresh_token_expired"));
         },
         {},
         {"stop", "logout tokenExpired tokenExpired"}},
    };
    for (const Case& c : table) {
        // Each round starts from empty scripts and lists, because the fixture is shared by the
        // whole table and leftovers would show up in the next comparison.
        manager->clearScripts();
        routes.clear();
        steps.list.clear();
        signedIn();
        c.script();
        start();
        EXPECT_TRUE(settle([&] { return ended(); })) << c.label;
        EXPECT_EQ(routes, c.routes) << c.label;
        EXPECT_EQ(steps.list, c.steps) << c.label;
        EXPECT_GT(manager->callCount("UserGet"), 0) << c.label;
    }
}

TEST_F(SplashTest, NoAddressSignsOutWithoutTheExpiredMessage) {
    signedIn();
    store.store().remove("last_connection");
    // The current address is the placeholder of an unchosen manager.
    ASSERT_TRUE(QCoro::waitFor(doroManager->joinManager(kit::tr("pleaseSelect"))));
    // Removed again after the join, so the key is absent when the controller starts, whatever the
    // join stored.
    store.store().remove("last_connection");
    tunnel.fail = true;  // ignored
    start();
    ASSERT_TRUE(settle([&] { return ended(); }));
    // The two spaces come from an empty reason: "logout " + "" + " " + "autoLoginFailed". The
    // logout follows even though the tunnel stop threw.
    EXPECT_EQ(steps.list, (QStringList{"stop", "logout  autoLoginFailed"}));
    EXPECT_TRUE(routes.isEmpty());
}

TEST_F(SplashTest, AnUnreachableManagerOrASlowAnswerStillOpensHome) {
    signedIn();
    // Starting a second fake and destroying it yields a well-formed address at which nothing
    // listens any more.
    auto dead = std::make_unique<FakeManager>();
    ASSERT_TRUE(dead->start());
    const QString deadAddress = QString::fromStdString(dead->address());
    dead.reset();
    ASSERT_TRUE(QCoro::waitFor(doroManager->joinManager(deadAddress)));
    start();
    ASSERT_TRUE(settle([&] { return ended(); }));
    EXPECT_EQ(routes, QStringList{"/home"});
    EXPECT_TRUE(steps.list.isEmpty());

    // No answer within 8 s: home, no sign-out; the check itself runs on.
    routes.clear();
    ASSERT_TRUE(QCoro::waitFor(doroManager->joinManager(QString::fromStdString(manager->address()))));
    // The handler holds its own copy of the future and blocks until the promise is set. If an
    // assertion leaves the test early, destroying the promise also makes the future ready, so the
    // handler does not wait forever.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    manager->setHandler("UserGet", [released](const FakeManager::Call&) {
        released.wait();
        return Reply::envelope("shared.auth.access_token_expired");
    });
    start();
    // The clock must not move before the request has arrived, otherwise the 8 s limit might not be
    // running yet. After that 7999 ms must open nothing and 8000 ms must open home.
    pumpUntil([&] { return manager->callCount("UserGet") > 0; });
    ASSERT_EQ(manager->callCount("UserGet"), 1);
    clock.advance(7999);
    pump(20);
    EXPECT_TRUE(routes.isEmpty());
    clock.advance(1);
    ASSERT_TRUE(settle([&] { return !routes.isEmpty(); }));
    EXPECT_EQ(routes, QStringList{"/home"});
    release->set_value();
    // Gives the late "expired" answer time to arrive; it must not sign out a user who is already
    // on the home page.
    pump(200);
    EXPECT_TRUE(steps.list.isEmpty());
}

TEST_F(SplashTest, PendingMfaGate) {
    // A known gate signs out without a session check.
    signedIn();
    doro::UserLoginStorage::setPendingMfaGate("verify");
    start();
    ASSERT_TRUE(settle([&] { return ended(); }));
    // No "stop" comes first here, unlike the sign-out after an expired session.
    EXPECT_EQ(steps.list, QStringList{"logout tokenExpired tokenExpired"});
    EXPECT_EQ(manager->callCount("UserGet"), 0);
    // FakeLogout clears nothing, so the gate was removed outside the handler.
    EXPECT_TRUE(doro::UserLoginStorage::getPendingMfaGate().isEmpty());

    // An unknown one is cleared and the automatic sign-in goes on.
    steps.list.clear();
    doro::UserLoginStorage::setPendingMfaGate("bogus");
    manager->setReply("UserGet", Reply::ok(user("demo")));
    start();
    ASSERT_TRUE(settle([&] { return ended(); }));
    EXPECT_EQ(routes, QStringList{"/home"});
    EXPECT_TRUE(doro::UserLoginStorage::getPendingMfaGate().isEmpty());
}

TEST_F(SplashTest, WithoutALogoutHandlerItSignsOutLocally) {
    signedIn();
    doro::UserLoginStorage::setLastLoginMethod("email");
    manager->setReply("UserGet", Reply::envelope("shared.auth.access_token_expired"));
    manager->setReply("AuthRefreshToken", Reply::envelope("shared.auth.refresh_token_expired"));
    start(false);
    ASSERT_TRUE(settle([&] { return !routes.isEmpty(); }));
    EXPECT_EQ(routes, QStringList{"/login"});
    EXPECT_EQ(steps.list, QStringList{"stop"});
    // With no handler to do it, the controller's own path has to drop the token, close the
    // connection and open the sign-in page.
    EXPECT_TRUE(doro::UserLoginStorage::getAccessToken().isEmpty());
    EXPECT_EQ(doro::UserLoginStorage::getLastLoginMethod(), "email");  // the snapshot survives
    EXPECT_FALSE(client->grpcConnected());

    // A known gate without a handler ends the same way.
    routes.clear();
    steps.list.clear();
    // The first half emptied the access token, so the session is stored anew before the gate is
    // tested.
    signedIn();
    doro::UserLoginStorage::setPendingMfaGate("setup");
    start(false);
    ASSERT_TRUE(settle([&] { return !routes.isEmpty(); }));
    EXPECT_EQ(routes, QStringList{"/login"});
    EXPECT_TRUE(doro::UserLoginStorage::getAccessToken().isEmpty());
}

TEST_F(SplashTest, RendersInBothLanguages) {
    const QString root = qEnvironmentVariable("DORO_TEST_OUTPUT_DIR");
    // Saving a pixmap does not create missing folders, so both must exist beforehand.
    QDir().mkpath(root + "/login");
    QDir().mkpath(root + "/splash");
    for (const auto& [locale, name] : {std::pair{QLocale(QLocale::Chinese, QLocale::China), "zh"},
                                       std::pair{QLocale(QLocale::English, QLocale::UnitedStates), "en"}}) {
        // Set before the widget is built, so its texts are laid out in this language. The slogan
        // width checked below, 149 for Chinese and 261 for English, shows that the switch took
        // effect.
        kit::Translations::instance().setLocale(locale);
        doro::CommonSplashWidget view(doro::CommonSplashConfig{}, nullptr, doro::CommonSplashServices{},
                                      kit::Translations::instance());
        view.resize(384, 732);
        view.setStyleSheet("background: white;");
        view.mount();
        EXPECT_NE(view.findChild<QWidget*>("splash.wordmark"), nullptr);
        EXPECT_NE(view.findChild<QWidget*>("splash.slogan"), nullptr);
        EXPECT_EQ(view.findChild<QWidget*>("splash.slogan")->width(), QString(name) == "zh" ? 149 : 261);
        const QPixmap shot = view.grab();
        EXPECT_TRUE(shot.save(root + "/login/splash_" + name + ".png"));
        EXPECT_TRUE(shot.save(root + "/splash/splash_" + name + ".png"));
        view.dispose();
    }
}

}  // namespace
