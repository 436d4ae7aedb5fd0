/*
 * Runs external sign-in from the controller's action to the screen's dialog, toast or navigation,
 * against a fake provider, a test browser and a demo manager. An action starts in the background
 * while the test pumps the event loop, so the dialog can be watched or cancelled midway. Requests
 * to show and hide that dialog travel over the controller's action bus and carry a request id,
 * which the handler uses to match them. Some tests complete a sign-in and check the calls received
 * and the log, others fail or cancel it and check that nothing reaches the manager, and the last
 * ones drive the bus directly.
 */
#include "fake_idp.h"
#include "login_fixture.h"
#include "oauth_fixture.h"
#include "scoped_registry.h"

#include "shared/common/auth/apple_login_manager.h"
#include "shared/common/auth/google_auth_service.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/modules/login/cancelable_loading_dialog.h"
#include "shared/modules/login/login_external_sign_in.h"

#include "kit/clock.h"
#include "kit/overlay.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using namespace logintest;
using oauthtest::Browser;
using oauthtest::LogCapture;

// Falls back to the system's temporary directory when the variable is not set, and creates the
// login folder so that later writes find it.
QString outputDir() {
    QString dir = qEnvironmentVariable("DORO_TEST_OUTPUT_DIR");
    if (dir.isEmpty()) dir = QDir::tempPath();
    dir += QStringLiteral("/login");
    QDir().mkpath(dir);
    return dir;
}

// The sign-in controller on the demo manager, the screen's external sign-in handler over a
// window with its overlay layer, the Google service on a fake provider and the test browser.
class LoginScreenSignInTest : public LoginFixture {
protected:
    // The order matters: the base fixture comes first because the handler needs its controller,
    // the Google service is initialized before it is registered, and the overlay layer and screen
    // exist before the handler is built on them.
    void SetUp() override {
        LoginFixture::SetUp();
        doro::GoogleAuthSettings s;
        s.clientId = idp.clientId;
        s.clientSecret = idp.clientSecret;
        s.authorizationUrl = idp.authorizeUrl();
        s.tokenUrl = idp.tokenUrl();
        // A port picked for each test keeps the callback listener from colliding with another
        // process or an earlier test.
        s.port = oauthtest::freePort();
        auto google = std::make_shared<doro::GoogleAuthService>(std::make_shared<doro::WindowsGoogleAuthService>(s));
        QCoro::waitFor(google->init());
        scoped.put<doro::GoogleAuthService>(google);
        browser = std::make_shared<Browser>();
        scoped.put<doro::UrlLauncher>(browser);
        window.resize(384, 732);
        window.setAutoFillBackground(true);
        // The window is the Qt parent of the layer and the screen, so it deletes whichever of them
        // is left when the fixture ends.
        layer = new kit::OverlayLayer(&window);
        scoped.setInstance<kit::OverlayLayer>(layer);
        screen = new QWidget(&window);
        screen->resize(window.size());
        handler = new doro::LoginExternalSignIn(controller.get(), google.get(), screen);
        window.show();
        controller->toggleAgree(true);
    }
    // Takes things down from the top: the screen goes while the layer and controller still exist,
    // then overlay, toast and dialogs are closed and the events this causes are run, and only then
    // are the registry and the base fixture restored.
    void TearDown() override {
        delete screen;
        doro::LoadingOverlay::hide();
        layer->hideToast();
        layer->closeAllDialogs();
        oauthtest::settle();
        scoped.restore();
        // An ASSERT that fails leaves a test early and skips the test's own reset, so the clock is
        // cleared here as well.
        kit::Clock::setInstance(nullptr);
        LoginFixture::TearDown();
    }

    // Runs an action of the controller without awaiting it; the flag turns true at its end.
    std::shared_ptr<bool> run(QCoro::Task<doro::NewLoginActionResult> task) {
        // The flag is shared because the coroutine may finish after the test body has given up
        // waiting and returned.
        auto done = std::make_shared<bool>(false);
        // Task and flag are passed as parameters, which are kept in the coroutine frame. As
        // captures they would be gone with this temporary lambda at the first suspension.
        kit::spawn([](QCoro::Task<doro::NewLoginActionResult> t, std::shared_ptr<bool> d) -> QCoro::Task<> {
            co_await std::move(t);
            *d = true;
        }(std::move(task), done));
        return done;
    }

    // Null means that no dialog is open, or that the topmost one is of another kind.
    doro::CancelableLoadingDialog* openDialog() const {
        return qobject_cast<doro::CancelableLoadingDialog*>(layer->topDialogContent());
    }
    // No toast and a toast of another type both read as empty text, which is what the cases
    // without a toast compare with.
    QString toastText() const {
        auto* pill = qobject_cast<doro::FeedbackToastPill*>(layer->toast());
        return pill ? pill->label()->text() : QString();
    }
    // The ASSERT leaves only this helper, so the calling test goes on after a missing button and
    // fails at its later checks.
    void clickCancel() {
        QWidget* cancel = window.findChild<QWidget*>(QStringLiteral("login-cancelable-loading-cancel"));
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    }
    void savePng(const QString& file) {
        oauthtest::settle();
        EXPECT_TRUE(window.grab().save(outputDir() + QLatin1Char('/') + file)) << file.toStdString();
    }

    // The sign-in calls reached the manager with this method and no authorization metadata.
    void expectThirdPartyCalls(pb::Auth::CredentialMethod method) {
        const auto inits = manager->calls("AuthFlowInit");
        const auto verifies = manager->calls("AuthFlowVerify");
        // The flow is opened exactly once, while verification may take more than one call; the
        // last one is what the token checks read.
        ASSERT_EQ(inits.size(), 1u);
        ASSERT_GE(verifies.size(), 1u);
        // A reference cast throws on a request of the wrong type, so a mix-up fails the test
        // instead of reading garbage.
        EXPECT_EQ(dynamic_cast<const pb::Auth::FlowInitReq&>(*inits.back().requests[0]).method(), method);
        for (const auto& call : {inits.back(), verifies.back()})
            EXPECT_EQ(call.metadata.count("authorization"), 0u) << call.method;
    }
    pb::Auth::FlowVerifyReq lastVerify() {
        const auto verifies = manager->calls("AuthFlowVerify");
        // Without any call an empty request is returned, so the caller's comparison fails cleanly.
        if (verifies.empty()) return {};
        return dynamic_cast<const pb::Auth::FlowVerifyReq&>(*verifies.back().requests[0]);
    }

    // Declared before the other members of this fixture, so it is constructed before them and
    // destroyed after them.
    LogCapture logs;
    fake::FakeIdentityProvider idp;
    std::shared_ptr<Browser> browser;
    dorotest::ScopedRegistry scoped;
    QWidget window;
    kit::OverlayLayer* layer = nullptr;
    QWidget* screen = nullptr;
    doro::LoginExternalSignIn* handler = nullptr;
};

TEST_F(LoginScreenSignInTest, GoogleSignInEndsAtHomeWithTheProvidersToken) {
    int dialogsSeen = 0;
    auto done = run(controller->googleLogin());
    // The dialog is gone again by the time the action ends, so it has to be counted while the loop
    // is being pumped.
    oauthtest::pump([&] {
        if (openDialog()) ++dialogsSeen;
        return *done;
    });
    ASSERT_TRUE(*done);
    EXPECT_TRUE(idp.failures.isEmpty()) << idp.failures.join("; ").toStdString();
    EXPECT_GE(dialogsSeen, 1);
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_EQ(navigations(), QStringList{"/home"});
    expectThirdPartyCalls(pb::Auth::CREDENTIAL_GOOGLE);
    EXPECT_EQ(QString::fromStdString(lastVerify().google_id_token()), idp.issuedIdToken);
    EXPECT_EQ(doro::UserLoginStorage::getLastLoginMethod(), "google");
    EXPECT_EQ(doro::UserLoginStorage::getLastLoginAccount(), "ada@example.com");
    // An empty result means that none of these values, the two tokens, the verifier and the state,
    // turned up in the captured log.
    EXPECT_EQ(logs.leaked({idp.issuedIdToken, idp.issuedAccessToken, idp.lastVerifier, idp.lastState}), QString());
}

TEST_F(LoginScreenSignInTest, GoogleFailuresShowTheirToastAndSignNobodyIn) {
    using A = fake::FakeIdentityProvider::AuthorizeAnswer;
    using T = fake::FakeIdentityProvider::TokenAnswer;
    // A denial at the provider counts as the user's own choice and stays silent. The other two
    // cases get past the browser step and fail on the token answer, which does need a message.
    const struct {
        A authorize;
        T token;
        const char* toast;
    } cases[] = {
        {A::accessDenied, T::idToken, ""},
        {A::code, T::noIdToken, "Failed to get Login with Google credentials. Please try again."},
        {A::code, T::malformedIdToken, "Failed to get Login with Google credentials. Please try again."},
    };
    for (const auto& c : cases) {
        idp.authorizeAnswer = c.authorize;
        idp.tokenAnswer = c.token;
        // The second and third case expect the same text, so a toast left over from the second
        // would let the third pass without showing its own.
        layer->hideToast();
        oauthtest::settle();
        auto done = run(controller->googleLogin());
        oauthtest::pump([&] { return *done; });
        ASSERT_TRUE(*done);
        // An empty expectation holds as soon as the old toast has left, hence the short limit of
        // 300 ms below; a real toast gets up to 5 s to appear.
        const QString expected = QString::fromUtf8(c.toast);
        // A toast of the case before may still be leaving.
        oauthtest::pump([&] { return toastText() == expected; }, expected.isEmpty() ? 300 : 5000);
        EXPECT_EQ(toastText().toStdString(), expected.toStdString()) << int(c.authorize) << "/" << int(c.token);
        EXPECT_EQ(openDialog(), nullptr);
    }
    // Checked once for all cases: no failure got as far as opening a flow at the manager.
    EXPECT_EQ(manager->callCount("AuthFlowInit"), 0);
    EXPECT_TRUE(navigations().isEmpty());
    EXPECT_FALSE(controller->externalSignInInProgress);
}

TEST_F(LoginScreenSignInTest, GoogleCancelInTheDialogEndsAtOnceAndTheLateAnswerIsDropped) {
    // The browser only notes the address, so the sign-in stays pending until the test plays it.
    browser->mode = Browser::Mode::record;
    auto done = run(controller->googleLogin());
    // Waits for visibility, not just existence, because the click has to land on a button that is
    // on screen.
    oauthtest::pump([&] { return openDialog() && openDialog()->isVisible(); });
    ASSERT_NE(openDialog(), nullptr);
    EXPECT_FALSE(openDialog()->isApple());
    clickCancel();
    oauthtest::pump([&] { return *done; });
    ASSERT_TRUE(*done);
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_FALSE(controller->externalSignInInProgress);

    // The browser finishes later: the provider hands out a token that nobody takes.
    ASSERT_EQ(browser->opened.size(), 1);
    browser->play(browser->opened[0]);
    // Both the token exchange and the browser's callback must be over before the checks below, or
    // they would pass merely because the late answer had not arrived yet.
    oauthtest::pump([&] { return idp.tokenCount == 1 && browser->callbackStatus != 0; });
    oauthtest::settle();
    EXPECT_EQ(idp.tokenCount, 1);
    EXPECT_EQ(manager->callCount("AuthFlowInit"), 0);
    EXPECT_TRUE(navigations().isEmpty());
}

TEST_F(LoginScreenSignInTest, GooglePortInUseShowsTheLoadFailure) {
    QTcpServer taken;
    // Port 0 lets the system choose a free port, and the open server then keeps it occupied for
    // the whole test.
    ASSERT_TRUE(taken.listen(QHostAddress(QHostAddress::LocalHost), 0));
    doro::GoogleAuthSettings s;
    s.clientId = idp.clientId;
    s.authorizationUrl = idp.authorizeUrl();
    s.tokenUrl = idp.tokenUrl();
    s.port = taken.serverPort();
    auto blocked = std::make_shared<doro::GoogleAuthService>(std::make_shared<doro::WindowsGoogleAuthService>(s));
    kit::Deps::instance().put<doro::GoogleAuthService>(blocked);
    // The old handler goes first, so that only the one using the blocked service is attached to
    // the controller.
    delete handler;
    handler = new doro::LoginExternalSignIn(controller.get(), blocked.get(), screen);
    auto done = run(controller->googleLogin());
    oauthtest::pump([&] { return *done; });
    // A separate wait, as the toast may appear only after the action has ended.
    oauthtest::pump([&] { return !toastText().isEmpty(); });
    EXPECT_TRUE(toastText().startsWith("Unable to connect to Google services")) << toastText().toStdString();
    // The failure comes before the browser step, so the user is not sent to a page whose answer
    // could not be received.
    EXPECT_TRUE(browser->opened.isEmpty());
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(LoginScreenSignInTest, AppleSignInEndsAtHomeAndLeavesNoListener) {
    browser->mode = Browser::Mode::record;
    auto done = run(controller->appleLogin());
    oauthtest::pump([&] { return !browser->opened.isEmpty() && openDialog(); });
    ASSERT_EQ(browser->opened.size(), 1);
    ASSERT_NE(openDialog(), nullptr);
    EXPECT_TRUE(openDialog()->isApple());
    // The state is base64 of a JSON object that includes the local listener's port, and that is
    // how the test learns where to post the answer.
    const QString state = QUrlQuery(browser->opened[0]).queryItemValue("state", QUrl::FullyDecoded);
    const QJsonObject decoded = QJsonDocument::fromJson(QByteArray::fromBase64(state.toLatin1())).object();
    const auto port = static_cast<quint16>(decoded.value("port").toInt());
    // Base64 may contain a plus sign, which form decoding turns into a space, so the state is
    // percent-encoded again; otherwise it might not match the one that was issued.
    const QByteArray body = "code=apple-code-123&id_token=apple-identity-456&state=" + QUrl::toPercentEncoding(state);
    const oauthtest::HttpAnswer answer = oauthtest::rawHttp(
        port,
        "POST /apple/callback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(answer.status, 200);
    // The answer page is kept next to the screenshots so that it can be looked at.
    QFile page(outputDir() + QStringLiteral("/apple_success.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(answer.body);
    page.close();
    oauthtest::pump([&] { return *done; });
    ASSERT_TRUE(*done);
    EXPECT_EQ(navigations(), QStringList{"/home"});
    expectThirdPartyCalls(pb::Auth::CREDENTIAL_APPLE);
    EXPECT_EQ(lastVerify().apple_id_token(), "apple-identity-456");
    EXPECT_EQ(openDialog(), nullptr);
    // A finished sign-in must leave neither a session nor an open port behind, or listeners would
    // pile up with every login.
    EXPECT_EQ(doro::WindowsAppleLoginManager::instance().sessionCount(), 0);
    EXPECT_FALSE(oauthtest::listening(port));
    EXPECT_EQ(logs.leaked({state, "apple-code-123", "apple-identity-456"}), QString());
}

TEST_F(LoginScreenSignInTest, AppleCancelInTheDialogClosesTheSession) {
    browser->mode = Browser::Mode::record;
    auto done = run(controller->appleLogin());
    oauthtest::pump([&] { return !browser->opened.isEmpty() && openDialog() && openDialog()->isVisible(); });
    // One session and an open port are confirmed before the click; otherwise the zero and the
    // closed port afterwards would prove nothing.
    ASSERT_EQ(doro::WindowsAppleLoginManager::instance().sessionCount(), 1);
    const QString state = QUrlQuery(browser->opened[0]).queryItemValue("state", QUrl::FullyDecoded);
    const auto port = static_cast<quint16>(
        QJsonDocument::fromJson(QByteArray::fromBase64(state.toLatin1())).object().value("port").toInt());
    EXPECT_TRUE(oauthtest::listening(port));
    clickCancel();
    oauthtest::pump([&] { return *done; });
    ASSERT_TRUE(*done);
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_EQ(doro::WindowsAppleLoginManager::instance().sessionCount(), 0);
    EXPECT_FALSE(oauthtest::listening(port));
    EXPECT_EQ(manager->callCount("AuthFlowInit"), 0);
}

TEST_F(LoginScreenSignInTest, DialogShowAndHideRequests) {
    // The arguments after the action are show or hide, the kind of sign-in, and the request id. No
    // sign-in runs here, so the dialog reacts to these requests alone.
    doro::UiActionBus& bus = controller->uiActionBus;
    // A hide for another request leaves the dialog; its own request's hide closes it.
    bus.emitAction(UiActionType::loginShowCancelableLoading, true, QStringLiteral("apple"), 5);
    oauthtest::pump([&] { return openDialog() && openDialog()->isVisible(); });
    ASSERT_NE(openDialog(), nullptr);
    EXPECT_EQ(handler->dialogRequestId(), 5);
    bus.emitAction(UiActionType::loginShowCancelableLoading, false, QVariant(), 6);
    oauthtest::settle();
    EXPECT_NE(openDialog(), nullptr);
    bus.emitAction(UiActionType::loginShowCancelableLoading, false, QVariant(), 5);
    oauthtest::settle();
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_FALSE(handler->isDialogShown());

    // A hide that arrives before the dialog has opened: no dialog stays behind.
    bus.emitAction(UiActionType::loginShowCancelableLoading, true, QStringLiteral("apple"), 7);
    bus.emitAction(UiActionType::loginShowCancelableLoading, false, QVariant(), 7);
    // Show and hide were both sent before the event loop ran, so the pending opening has to notice
    // that request 7 was withdrawn.
    oauthtest::settle();
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_FALSE(handler->isDialogShown());

    // Any other kind: the loading overlay first, the Google dialog after 5 s.
    kit::FakeClock clock;
    // Installed before the request, so that the 5 s delay is measured on the fake clock.
    kit::Clock::setInstance(&clock);
    bus.emitAction(UiActionType::loginShowCancelableLoading, true, QStringLiteral("google"), 8);
    EXPECT_TRUE(doro::LoadingOverlay::isShowing());
    // One millisecond short of the delay: 4999 must not open the dialog, and the single step to
    // 5000 must.
    clock.advance(4999);
    oauthtest::settle();
    EXPECT_EQ(openDialog(), nullptr);
    clock.advance(1);
    oauthtest::settle();
    EXPECT_FALSE(doro::LoadingOverlay::isShowing());
    ASSERT_NE(openDialog(), nullptr);
    EXPECT_FALSE(openDialog()->isApple());
    EXPECT_EQ(handler->dialogRequestId(), 8);
    bus.emitAction(UiActionType::loginShowCancelableLoading, false, QVariant(), 8);
    oauthtest::settle();
    EXPECT_EQ(openDialog(), nullptr);
    // Cleared before the local clock is destroyed, since the instance is a bare pointer to it.
    kit::Clock::setInstance(nullptr);
}

TEST_F(LoginScreenSignInTest, DialogRendersInBothLanguages) {
    doro::UiActionBus& bus = controller->uiActionBus;
    const struct {
        QLocale locale;
        const char* suffix;
        const char* apple;
        const char* google;
    } languages[] = {
        {QLocale(QLocale::Chinese, QLocale::China), "zh", "Apple登录中...", "Google登录中..."},
        {QLocale(QLocale::English, QLocale::UnitedStates), "en", "Login with Apple in progress...",
         "Login with Google in progress..."},
    };
    // Each picture gets its own request id: 21 and 22 for Chinese, 23 and 24 for English, with
    // Apple first in each pair.
    int id = 20;
    for (const auto& l : languages) {
        // Set before the dialog is requested, so that its text is built in this language.
        kit::Translations::instance().setLocale(l.locale);
        for (const bool apple : {true, false}) {
            ++id;
            bus.emitAction(UiActionType::loginShowCancelableLoading, true, QStringLiteral("apple"), id);
            // In the Google round the Apple dialog just requested is withdrawn under the same id,
            // and the id is then used again for the Google request.
            if (!apple) {
                bus.emitAction(UiActionType::loginShowCancelableLoading, false, QVariant(), id);
                oauthtest::settle();
                // The Google dialog opens with its sign-in request.
                kit::FakeClock clock;
                kit::Clock::setInstance(&clock);
                bus.emitAction(UiActionType::loginShowCancelableLoading, true, QStringLiteral("google"), id);
                // Jumps over the whole delay at once; the fake clock is then removed before it
                // leaves this block, and the wait below no longer depends on it.
                clock.advance(5000);
                kit::Clock::setInstance(nullptr);
            }
            oauthtest::pump([&] { return openDialog() && openDialog()->isVisible(); });
            ASSERT_NE(openDialog(), nullptr);
            EXPECT_EQ(openDialog()->message()->text(), QString::fromUtf8(apple ? l.apple : l.google));
            // Gives names such as cancelable_loading_apple_zh.png, so the four pictures do not
            // overwrite one another.
            savePng(
                QStringLiteral("cancelable_loading_%1_%2.png")
                    .arg(apple ? QStringLiteral("apple") : QStringLiteral("google"), QString::fromLatin1(l.suffix)));
            // Closed before the next round, whose wait would otherwise be met by this dialog with
            // the wrong text.
            bus.emitAction(UiActionType::loginShowCancelableLoading, false, QVariant(), id);
            oauthtest::settle();
            EXPECT_EQ(openDialog(), nullptr);
        }
    }
}

}  // namespace
