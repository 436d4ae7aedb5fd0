#include "fake_idp.h"
#include "oauth_fixture.h"

#include "shared/common/auth/apple_login_manager.h"
#include "shared/common/auth/google_auth_service.h"
#include "shared/common/auth/loopback_callback_server.h"

#include "kit/clock.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace {

using namespace oauthtest;

// Google test Test builds a new fixture object for each test, so the provider's counters, the
// captured lines and the list of opened URLs start afresh and do not depend on test order.
class ExternalSignInTest : public ::testing::Test {
protected:
    // The test keeps its own shared pointer to the launcher it registers, so it can switch the
    // mode and read what was opened while the code under test uses the same object.
    void SetUp() override {
        browser = std::make_shared<Browser>();
        kit::Deps::instance().put<doro::UrlLauncher>(browser);
    }
    // Both registrations are global and would otherwise reach into the next test. A fake clock is
    // a local of the test body and is already destroyed here, while fixture members such as the
    // Apple manager still live, so the pointer to it is cleared before they are torn down. The
    // launcher may already be absent, since one Apple case removes it itself.
    void TearDown() override {
        kit::Deps::instance().remove<doro::UrlLauncher>({}, true);
        kit::Clock::setInstance(nullptr);
    }

    // Identity and endpoints come from the fake provider, so no request leaves the machine.
    // Callers choose the port, because the cases need a free one, an occupied one or the default.
    doro::GoogleAuthSettings googleSettings(quint16 port) const {
        doro::GoogleAuthSettings s;
        s.clientId = idp.clientId;
        s.clientSecret = idp.clientSecret;
        s.authorizationUrl = idp.authorizeUrl();
        s.tokenUrl = idp.tokenUrl();
        s.port = port;
        return s;
    }

    // Declared first, so it is constructed before the provider and destroyed after it: whatever
    // the other members log in between is captured too.
    LogCapture logs;
    fake::FakeIdentityProvider idp;
    std::shared_ptr<Browser> browser;
};

// ----- Google -----

TEST_F(ExternalSignInTest, GoogleSignInChecksStateAndPkceAndClosesTheListener) {
    const quint16 port = freePort();
    auto service = std::make_shared<doro::WindowsGoogleAuthService>(googleSettings(port));
    doro::GoogleAuthService google(service);
    // Set before the sign-in starts, because the browser reads the flag as soon as the first
    // callback is answered and sends the repeat from there.
    browser->secondCallback = true;
    auto r = start(google.signIn());
    // The two ends finish independently: the sign-in may be done while the browser is still trying
    // its second request. Waiting for both makes the status and error fields below final.
    pump([&] { return r->done && browser->secondDone; });
    ASSERT_TRUE(r->done);
    // Two levels are tested: the outer value is set when the task returned without throwing, and
    // the inner one when it returned an account.
    ASSERT_TRUE(r->value && *r->value) << r->error.toStdString();
    EXPECT_TRUE(idp.failures.isEmpty()) << idp.failures.join("; ").toStdString();
    EXPECT_EQ((*r->value)->idToken, idp.issuedIdToken);
    EXPECT_EQ((*r->value)->email, "ada@example.com");
    EXPECT_EQ((*r->value)->name, "Ada");
    EXPECT_EQ(idp.lastRedirectUri, QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_EQ(browser->callbackStatus, 200);
    // One callback: the second finds nobody listening.
    EXPECT_EQ(browser->secondError, QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(listening(port));
    // An empty result means that none of the four secrets turned up in a captured line. They are
    // read after the sign-in because the provider knows them only by then.
    EXPECT_EQ(logs.leaked({idp.issuedIdToken, idp.issuedAccessToken, idp.lastVerifier, idp.lastState}), QString());
}

TEST_F(ExternalSignInTest, GoogleFailuresAreClassified) {
    const struct {
        fake::FakeIdentityProvider::AuthorizeAnswer authorize;
        fake::FakeIdentityProvider::TokenAnswer token;
        std::optional<net::GoogleAuthErrorType> type;  // none: the facade returned no account
    } cases[] = {
        {fake::FakeIdentityProvider::AuthorizeAnswer::accessDenied, fake::FakeIdentityProvider::TokenAnswer::idToken,
         net::GoogleAuthErrorType::canceled},
        {fake::FakeIdentityProvider::AuthorizeAnswer::code, fake::FakeIdentityProvider::TokenAnswer::noIdToken,
         net::GoogleAuthErrorType::invalidToken},
        {fake::FakeIdentityProvider::AuthorizeAnswer::code, fake::FakeIdentityProvider::TokenAnswer::malformedIdToken,
         net::GoogleAuthErrorType::invalidToken},
    };
    for (const auto& c : cases) {
        idp.authorizeAnswer = c.authorize;
        idp.tokenAnswer = c.token;
        // The provider is shared by all rows and its counter runs on, so the check below compares
        // with the count before this row instead of with zero.
        const int tokensBefore = idp.tokenCount;
        const quint16 port = freePort();
        doro::GoogleAuthService google(std::make_shared<doro::WindowsGoogleAuthService>(googleSettings(port)));
        std::optional<net::GoogleAuthErrorType> type;
        bool done = false;
        // The shared start() helper keeps only the text of an exception, and this case needs its
        // type. The lambda captures nothing and takes pointers as arguments, because arguments are
        // copied into the coroutine's frame while captures would vanish with the temporary lambda.
        // The locals pointed to stay alive because the pump below waits for the end.
        kit::spawn(
            [](doro::GoogleAuthService* g, std::optional<net::GoogleAuthErrorType>* t, bool* d) -> QCoro::Task<> {
                try {
                    co_await g->signIn();
                } catch (const net::GoogleAuthException& e) {
                    *t = e.type();
                }
                *d = true;
            }(&google, &type, &done));
        pump([&] { return done; });
        ASSERT_TRUE(done);
        // The type stays empty when signIn() returns without throwing. Each row names a type, so a
        // quiet return fails here as well as a wrong classification.
        EXPECT_EQ(type, c.type) << int(c.authorize) << "/" << int(c.token);
        // A denied or mismatched callback never reaches the token endpoint.
        if (c.authorize != fake::FakeIdentityProvider::AuthorizeAnswer::code) {
            EXPECT_EQ(idp.tokenCount, tokensBefore);
        }
        // Failure has to release the port just as success does.
        EXPECT_FALSE(listening(port));
    }
}

// The listener on the loopback port answers anyone: only the browser's callback on the redirect
// path with this sign-in's state ends it. Every other request gets 404, and the sign-in goes on
// to complete with the real callback.
TEST_F(ExternalSignInTest, GoogleStrayRequestsGet404AndTheSignInGoesOn) {
    // Recording keeps the real callback back, so the stray requests below meet a sign-in that is
    // still waiting.
    browser->mode = Browser::Mode::record;
    const quint16 port = freePort();
    doro::GoogleAuthService google(std::make_shared<doro::WindowsGoogleAuthService>(googleSettings(port)));
    auto r = start(google.signIn());
    pump([&] { return !browser->opened.isEmpty(); });
    ASSERT_EQ(browser->opened.size(), 1);
    // Taken in its encoded form because it is pasted straight into raw request lines; decoded
    // characters could change the meaning of the query there.
    const QByteArray state =
        QUrlQuery(browser->opened.first()).queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded).toLatin1();
    ASSERT_FALSE(state.isEmpty());
    // Each entry misses at least one condition: no state, a wrong state, an error without state,
    // the right state on another path, the right state and path but POST, and finally bytes that
    // are no HTTP request. The entries with the right state show that knowing it is not enough.
    const QByteArray strays[] = {
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /?code=stolen&state=guessed HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /?error=access_denied HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /elsewhere?code=stolen&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "POST /?code=stolen&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
        "not http at all\r\n\r\n",
    };
    for (const QByteArray& request : strays) {
        SCOPED_TRACE(request.toStdString());
        const HttpAnswer answer = rawHttp(port, request);
        // A refusal must be an actual answer: a connection closed without one gives -1 and fails.
        EXPECT_TRUE(answer.status == 404 || answer.status == 400) << answer.status;
        // Gives the event loop a few turns, so that a sign-in wrongly ended by this request would
        // show as done before it is checked.
        settle();
        EXPECT_FALSE(r->done) << r->error.toStdString();
        // This probe is a stray too: it connects and leaves without sending a byte, and the
        // listener must survive that for the next round.
        EXPECT_TRUE(listening(port));
    }
    EXPECT_EQ(idp.tokenCount, 0);

    // Replays the recorded URL, which carries the state this sign-in expects, through the provider
    // and on to the listener. Calling play() directly works in record mode, since only launch()
    // looks at the mode.
    browser->play(browser->opened.first());
    pump([&] { return r->done; });
    ASSERT_TRUE(r->done);
    ASSERT_TRUE(r->value && *r->value) << r->error.toStdString();
    EXPECT_EQ((*r->value)->idToken, idp.issuedIdToken);
    // The browser reads the callback's answer after the sign-in has taken the code.
    pump([&] { return browser->callbackStatus != 0; });
    EXPECT_EQ(browser->callbackStatus, 200);
    EXPECT_FALSE(listening(port));
}

TEST_F(ExternalSignInTest, GooglePortInUseFailsAtOnceWithoutABrowser) {
    // Holds the port until the end of the test, so the sign-in's own attempt to listen must fail.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress(QHostAddress::LocalHost), 0));
    doro::GoogleAuthService google(
        std::make_shared<doro::WindowsGoogleAuthService>(googleSettings(taken.serverPort())));
    auto r = finish(google.signIn());
    EXPECT_EQ(r->error, "GoogleAuthException(type: serviceUnavailable, cause: 触发登录失败: port " +
                            QString::number(taken.serverPort()) + " is in use)");
    // The port is claimed before the browser opens; in the other order a user could give consent
    // and be sent to whatever program holds the port.
    EXPECT_TRUE(browser->opened.isEmpty());
}

TEST_F(ExternalSignInTest, GoogleGivesUpAfter120SecondsOnTheClock) {
    // Declared before the service so that it outlives it, and installed before the sign-in so that
    // the time limit is measured on this clock and the test need not wait two minutes.
    kit::FakeClock clock;
    kit::Clock::setInstance(&clock);
    browser->mode = Browser::Mode::record;
    const quint16 port = freePort();
    doro::GoogleAuthService google(std::make_shared<doro::WindowsGoogleAuthService>(googleSettings(port)));
    auto r = start(google.signIn());
    pump([&] { return !browser->opened.isEmpty(); });
    ASSERT_EQ(browser->opened.size(), 1);
    EXPECT_TRUE(listening(port));
    // One millisecond short of the limit: 119,999 + 1 = 120,000 ms. The pair of steps pins the
    // limit exactly, neither earlier nor later.
    clock.advance(119'999);
    settle();
    EXPECT_FALSE(r->done);
    clock.advance(1);
    pump([&] { return r->done; });
    ASSERT_TRUE(r->done);
    // Running out of time is no exception: the task returns normally with an empty account, unlike
    // the denied consent above, which throws.
    EXPECT_TRUE(r->value && !*r->value) << r->error.toStdString();
    EXPECT_FALSE(listening(port));
}

TEST_F(ExternalSignInTest, GoogleUnsetClientIdAndUninitialisedServiceRefuse) {
    // Everything else stays valid, so the refusal can only come from the empty client id.
    doro::GoogleAuthSettings unset = googleSettings(freePort());
    unset.clientId.clear();
    doro::GoogleAuthService google(std::make_shared<doro::WindowsGoogleAuthService>(unset));
    EXPECT_TRUE(finish(google.signIn())->error.startsWith("GoogleAuthException(type: serviceUnavailable"));
    // Used directly, without the GoogleAuthService that wraps it in the other cases, and with no
    // init() call, to reach the service's own guard.
    doro::WindowsGoogleAuthService bare(googleSettings(freePort()));
    EXPECT_EQ(finish(bare.signIn())->error, "WindowsGoogleAuthService not initialized. Call init() first.");
    EXPECT_TRUE(browser->opened.isEmpty());
}

// Port 8000 is the default; this case holds a lock in ctest so that no other test meets it.
TEST_F(ExternalSignInTest, GoogleDefaultPortIs8000OnLoopback) {
    // The number is taken from default-constructed settings, so the sign-in below really runs on
    // the default and the assertion pins what that is.
    doro::GoogleAuthSettings s = googleSettings(doro::GoogleAuthSettings().port);
    ASSERT_EQ(s.port, 8000);
    doro::GoogleAuthService google(std::make_shared<doro::WindowsGoogleAuthService>(s));
    auto r = start(google.signIn());
    pump([&] { return r->done; });
    ASSERT_TRUE(r->value && *r->value) << r->error.toStdString();
    EXPECT_EQ(idp.lastRedirectUri, "http://127.0.0.1:8000/");
}

// ----- Apple -----

class AppleSignInTest : public ExternalSignInTest {
protected:
    // The base version must run first, because it creates the browser whose mode is set next.
    // Recording means that nothing is sent to Apple: the tests write the callback requests
    // themselves.
    void SetUp() override {
        ExternalSignInTest::SetUp();
        browser->mode = Browser::Mode::record;
        settings.clientId = QStringLiteral("com.doro.test.signin");
        settings.redirectUri = QStringLiteral("https://www.doro.example/apple/redirect");
    }

    // Starts a session; its port, login id and result.
    struct Started {
        QString loginId;
        quint16 port = 0;
        QString state;
        // Kept here because the manager drops a session once it ends, while the tests still have
        // to read its result afterwards.
        std::optional<kit::Completer<doro::AppleLoginResult>> completer;
    };
    // startLogin() finishes once the session is running, not when the user has signed in, so the
    // result is still open on return. The port is asked for now because the manager can name it
    // only while the session exists; an unknown session gives 0.
    Started begin() {
        const auto started = finish(manager.startLogin(settings));
        EXPECT_TRUE(started->value && started->value->success) << started->error.toStdString();
        const doro::AppleLoginStartResult r = started->value.value_or(doro::AppleLoginStartResult{});
        Started s;
        s.loginId = r.loginId;
        s.port = manager.portOf(r.loginId).value_or(0);
        // The last opened URL belongs to this session, as a test may begin several. Full decoding
        // restores the base64 characters "+", "/" and "=" if they were escaped in the URL.
        s.state = QUrlQuery(browser->opened.last()).queryItemValue("state", QUrl::FullyDecoded);
        s.completer = r.completer;
        return s;
    }
    // Turns a result into one line that tables can compare: a code "c1" without a token reads
    // "code=c1 id_token=null". Completion is checked first because finish() on an open future
    // would pump until its time limit.
    static QString outcome(const kit::Completer<doro::AppleLoginResult>& c) {
        if (!c.isCompleted()) return QStringLiteral("waiting");
        const auto r = finish(c.future());
        if (!r->value) return QStringLiteral("error: ") + r->error;
        return QStringLiteral("code=%1 id_token=%2")
            .arg(r->value->code.value_or("null"), r->value->idToken.value_or("null"));
    }

    doro::AppleSignInSettings settings;
    doro::WindowsAppleLoginManager manager;
};

TEST_F(AppleSignInTest, AuthorizationUrlAndState) {
    const Started s = begin();
    ASSERT_EQ(browser->opened.size(), 1);
    const QUrl url = browser->opened[0];
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.host(), "appleid.apple.com");
    EXPECT_EQ(url.path(), "/auth/authorize");
    QStringList keys;
    // Splitting the raw query keeps the order of the parameters, which lookups by name would not
    // reveal.
    for (const QString& pair : url.query(QUrl::FullyEncoded).split('&')) keys << pair.section('=', 0, 0);
    EXPECT_EQ(keys,
              QStringList({"client_id", "redirect_uri", "response_type", "response_mode", "scope", "state", "nonce"}));
    // Compared in encoded form because the spaces must travel as "+", and decoding could hide how
    // they were written.
    EXPECT_TRUE(
        url.query(QUrl::FullyEncoded).contains("response_type=code+id_token&response_mode=form_post&scope=email+name"));
    const QUrlQuery q(url);
    EXPECT_EQ(q.queryItemValue("client_id"), settings.clientId);
    EXPECT_EQ(q.queryItemValue("redirect_uri", QUrl::FullyDecoded), settings.redirectUri);

    // Qt's lenient decoder skips characters outside the alphabet, so decoding alone proves little;
    // encoding the bytes again must give back the identical text.
    const QByteArray json = QByteArray::fromBase64(s.state.toLatin1());
    EXPECT_EQ(QString::fromLatin1(json.toBase64()), s.state);  // standard base64 with padding
    // Pins key order and the absence of spaces along with the values. The character set of "n" has
    // no W, and "p" must be "linux", so the case expects to run there.
    const QRegularExpression shape(R"re(^\{"n":"([0-9A-VX-Za-z\-._]{32})","s":"doro","p":"linux","port":(\d+)\}$)re");
    const QRegularExpressionMatch m = shape.match(QString::fromLatin1(json));
    ASSERT_TRUE(m.hasMatch()) << json.toStdString();
    // The state has to carry the port of the live listener, since whoever forwards the callback
    // can learn it only from there.
    EXPECT_EQ(m.captured(2).toInt(), s.port);
    EXPECT_GE(s.port, 49152);
    EXPECT_LE(s.port, 65534);
    // A SHA-256 digest has 32 bytes, hence 64 hexadecimal digits.
    const QString digest = q.queryItemValue("nonce");
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(digest).hasMatch()) << digest.toStdString();
    // The value in the state is not the nonce whose digest went to Apple.
    EXPECT_NE(QString::fromLatin1(QCryptographicHash::hash(m.captured(1).toUtf8(), QCryptographicHash::Sha256).toHex()),
              digest);
    // The login id: milliseconds, "_", six letters or digits.
    EXPECT_TRUE(QRegularExpression("^\\d+_[0-9A-Za-z]{6}$").match(s.loginId).hasMatch()) << s.loginId.toStdString();
    EXPECT_EQ(logs.leaked({s.state, digest}), QString());
    // No callback is sent in this case, so the session is ended by hand.
    manager.cancelLogin(s.loginId);

    // Two hundred nonces of 32 characters give 6,400 characters to inspect, so a symbol outside
    // the set is unlikely to stay unnoticed.
    for (int i = 0; i < 200; ++i) {
        const QString nonce = doro::WindowsAppleLoginManager::generateNonce();
        ASSERT_TRUE(QRegularExpression("^[0-9A-VX-Za-z\\-._]{32}$").match(nonce).hasMatch()) << nonce.toStdString();
    }
}

TEST_F(AppleSignInTest, CallbackVariants) {
    // The length is computed from the body, so the server knows when the request is complete, even
    // for an empty body.
    const auto post = [](const QByteArray& target, const QByteArray& body) {
        return "POST " + target +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    const auto get = [](const QByteArray& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; };
    // A null pointer leaves its field out altogether, so form(st, "c1", nullptr) gives
    // "code=c1&state=...". The state is percent-encoded because a bare "+" from base64 would be
    // read as a space in form data.
    const auto form = [](const QString& state, const char* code, const char* token) {
        QByteArray out;
        if (code) out += "code=" + QByteArray(code) + "&";
        if (token) out += "id_token=" + QByteArray(token) + "&";
        return out + "state=" + QUrl::toPercentEncoding(state);
    };
    const QByteArray path = "/apple/callback";
    // Requests are built by a function because the state exists only once the session has begun.
    // The statuses line up one to one with the requests sent.
    struct Case {
        const char* name;
        std::function<QList<QByteArray>(const QString& state)> requests;
        QList<int> statuses;
        const char* outcome;
    };
    // Two rows mark the boundary between ignoring and failing: a wrong state is answered 404 and
    // the session waits on, whereas the right state with neither code nor token ends it with an
    // error.
    const QList<Case> cases = {
        {"form POST",
         [&](const QString& st) { return QList<QByteArray>{post(path, form(st, "c1", "t1"))}; },
         {200},
         "code=c1 id_token=t1"},
        {"GET query",
         [&](const QString& st) { return QList<QByteArray>{get(path + "?" + form(st, "c1", "t1"))}; },
         {200},
         "code=c1 id_token=t1"},
        {"empty POST with a query",
         [&](const QString& st) { return QList<QByteArray>{post(path + "?" + form(st, nullptr, "t1"), "")}; },
         {200},
         "code=null id_token=t1"},
        {"only a code",
         [&](const QString& st) { return QList<QByteArray>{post(path, form(st, "c1", nullptr))}; },
         {200},
         "code=c1 id_token=null"},
        {"preflight and favicon first",
         [&](const QString& st) {
             // Browsers may send such requests on their own before or beside the form, so they
             // must not use up the session.
             return QList<QByteArray>{"OPTIONS " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", get("/favicon.ico"),
                                      post(path, form(st, "c1", "t1"))};
         },
         {404, 404, 200},
         "code=c1 id_token=t1"},
        {"wrong state, then the right one",
         [&](const QString& st) {
             // Different values in the two requests show which one was taken: the result must hold
             // c2 and t2, not what came with the wrong state.
             return QList<QByteArray>{post(path, form(st + "x", "c1", "t1")), post(path, form(st, "c2", "t2"))};
         },
         {404, 200},
         "code=c2 id_token=t2"},
        {"oversized body",
         [&](const QString& st) {
             // The padding alone is 70 * 1024 = 71,680 bytes. State, code and token are all
             // correct, yet the refusal for size comes first and leaves the session waiting.
             return QList<QByteArray>{post(path, form(st, "c1", "t1") + "&pad=" + QByteArray(70 * 1024, 'a'))};
         },
         {413},
         "waiting"},
        {"neither code nor token",
         [&](const QString& st) { return QList<QByteArray>{post(path, form(st, nullptr, nullptr))}; },
         {500},
         "error: 回调数据中缺少授权码和 id_token"},
        {"nothing", [](const QString&) { return QList<QByteArray>{}; }, {}, "waiting"},
    };
    for (const Case& c : cases) {
        const Started s = begin();
        QList<int> statuses;
        // Sent one after another: rawHttp() returns when the server has closed the connection, so
        // a later request meets the state left by the earlier one.
        for (const QByteArray& request : c.requests(s.state)) statuses << rawHttp(s.port, request).status;
        settle();
        EXPECT_EQ(statuses, c.statuses) << c.name;
        EXPECT_EQ(outcome(*s.completer), QString::fromUtf8(c.outcome)) << c.name;
        if (QString::fromUtf8(c.outcome) != QLatin1String("waiting")) {
            // Ended: the session and its server are gone.
            EXPECT_EQ(manager.sessionCount(), 0) << c.name;
            EXPECT_FALSE(listening(s.port)) << c.name;
        } else {
            EXPECT_TRUE(listening(s.port)) << c.name;
            // The manager is shared by all rows, and a session left over here would spoil the zero
            // count expected by later ones.
            manager.cancelLogin(s.loginId);
        }
        EXPECT_EQ(logs.leaked({s.state, "c1", "t1", "c2", "t2"}), QString()) << c.name;
    }
}

TEST_F(AppleSignInTest, CancelTimeLimitAndSupersedingLeaveNoListener) {
    kit::FakeClock clock;
    kit::Clock::setInstance(&clock);
    const Started cancelled = begin();
    manager.cancelLogin(cancelled.loginId);
    manager.cancelLogin(cancelled.loginId);  // unknown by now: nothing
    manager.cancelLogin(QStringLiteral("no-such-id"));
    // The repeated and the unknown cancellation changed nothing: the result is still the one set
    // by the first call.
    EXPECT_EQ(outcome(*cancelled.completer), "error: 用户取消登录");
    EXPECT_FALSE(listening(cancelled.port));

    const Started timed = begin();
    // The limit is 300,000 ms, five minutes, again approached to the last millisecond. Nothing is
    // pumped in between: outcome() looks at the completer at once, so advance() itself must have
    // completed it.
    clock.advance(299'999);
    EXPECT_EQ(outcome(*timed.completer), "waiting");
    clock.advance(1);
    EXPECT_EQ(outcome(*timed.completer), "error: 用户取消登录");
    EXPECT_FALSE(listening(timed.port));

    // Starting a second session does not end the first; both wait on ports of their own until
    // cancelAllPending() is called.
    const Started a = begin();
    const Started b = begin();
    EXPECT_NE(a.port, b.port);
    EXPECT_EQ(manager.sessionCount(), 2);
    manager.cancelAllPending();
    // The text differs from that of cancelLogin(), so a caller can tell a superseded session from
    // one the user gave up or that ran out of time.
    EXPECT_EQ(outcome(*a.completer), "error: 其他登录已完成");
    EXPECT_EQ(outcome(*b.completer), "error: 其他登录已完成");
    EXPECT_FALSE(listening(a.port));
    EXPECT_FALSE(listening(b.port));
    EXPECT_EQ(manager.sessionCount(), 0);
}

TEST_F(AppleSignInTest, FailedBrowserLaunchLeavesNoSession) {
    // With no launcher registered, the browser step of startLogin() cannot succeed.
    kit::Deps::instance().remove<doro::UrlLauncher>({}, true);
    // The message names the address without its query, which keeps state and nonce out of error
    // texts.
    EXPECT_EQ(finish(manager.startLogin(settings))->error, "无法打开浏览器: https://appleid.apple.com/auth/authorize");
    EXPECT_EQ(manager.sessionCount(), 0);

    // The account-binding wrapper reports the same.
    doro::WindowsAppleLogin wrapper(&manager);
    // The wrapper works on the same manager, so the count below covers its session too. Only the
    // presence of an error is required, not its wording.
    EXPECT_FALSE(finish(wrapper.signIn(settings.clientId, settings.redirectUri))->error.isEmpty());
    EXPECT_EQ(manager.sessionCount(), 0);
}

}  // namespace

namespace {

// ----- the loopback server itself -----

// One exchange whose bytes go out in parts, `gapMs` apart; the status and body of the answer.
HttpAnswer inParts(quint16 port, const QList<QByteArray>& parts, int gapMs) {
    QTcpSocket socket;
    QByteArray received;
    bool finished = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { finished = true; });
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    pump([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    for (const QByteArray& part : parts) {
        socket.write(part);
        // Hands the part to the system now instead of at the next turn of the event loop, so that
        // the parts leave separately and the server has to assemble them.
        socket.flush();
        QElapsedTimer t;
        t.start();
        // Ends early when the server closes the connection, as it may refuse a request before the
        // last part.
        pump([&] { return finished || t.elapsed() >= gapMs; });
    }
    // The server's closing marks the end of the answer; the headers are not consulted for a
    // length.
    pump([&] { return finished; });
    return answerOf(received);
}

TEST(LoopbackCallbackServer, ARequestInPartsReachesTheHandlerWholeAndOversizedHeadsAreRefused) {
    QList<doro::LoopbackCallbackServer::Request> seen;
    // The first argument limits the body to 64 bytes, and the handler notes each request it is
    // given, so the list also shows which ones never got that far.
    doro::LoopbackCallbackServer server(64, [&](const doro::LoopbackCallbackServer::Request& r) {
        seen << r;
        return doro::LoopbackCallbackServer::Answer{200, "text/plain", "taken"};
    });
    // Port 0 lets the system choose a free port, which is read back afterwards.
    ASSERT_TRUE(server.listen(0));
    const quint16 port = server.port();

    // The head first, the body a moment later: the handler gets both.
    const HttpAnswer split =
        inParts(port, {"POST /cb?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 9\r\n\r\n", "code", "=abcd"}, 50);
    EXPECT_EQ(split.status, 200);
    EXPECT_EQ(split.body, "taken");
    // A single entry proves the handler was not called early, when only the head or the first 4 of
    // 9 body bytes had arrived.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/cb?x=1");
    // Joined from "code" (4 bytes) and "=abcd" (5 bytes), which together make the declared 9.
    EXPECT_EQ(seen[0].body, "code=abcd");

    struct Case {
        const char* what;
        QList<QByteArray> parts;
        int status;
    };
    // The first row's parts have 9,023 and 9,000 bytes: each fits in 16,384 alone, but their sum
    // of 18,023 does not, so the size must be counted across reads. Its head never ends, so the
    // refusal cannot wait for a blank line. The second declares 65 bytes, one over the limit, and
    // sends none: the header alone decides.
    const Case refused[] = {
        {"a head past 16 KiB in parts",
         {"GET / HTTP/1.1\r\nX-Pad: " + QByteArray(9000, 'a'), QByteArray(9000, 'b')},
         431},
        {"a declared body past the limit", {"POST / HTTP/1.1\r\nContent-Length: 65\r\n\r\n"}, 413},
        {"a chunked body", {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n"}, 400},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inParts(port, c.parts, 20).status, c.status);
    }
    // Still the one request from above: none of the refused ones reached the handler, and the
    // server goes on listening after them.
    EXPECT_EQ(seen.size(), 1);
    EXPECT_TRUE(server.isListening());
}

}  // namespace
