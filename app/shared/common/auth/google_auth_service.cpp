/*
 * Runs a Google sign-in in the system browser and turns the resulting ID token into an account, or
 * the failure into a classified exception. The facade's signIn initialises the desktop service on
 * demand and awaits its signIn, which creates one GoogleSignInAttempt and waits on that attempt's
 * completer. The attempt joins a loopback listener, Qt's OAuth flow and a timer; their signals
 * lead to finish or fail, and the first of these settles the result. The token then travels back
 * through both coroutines, decoded on the way. The desktop service keeps the running attempt in
 * current_, so that a newer sign-in can end it.
 */
#include "shared/common/auth/google_auth_service.h"

#include "shared/common/auth/apple_login_manager.h"
#include "shared/common/auth/loopback_callback_server.h"

#include "shared/base/external_url.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMultiMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthOobReplyHandler>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrlQuery>
#include <QVariant>

#include <stdexcept>

namespace doro {
namespace {

const QString kGoogleAuthServiceTag = QStringLiteral("GoogleAuth");

// A variable that is blank after trimming counts as unset: "  " gives the fallback and " abc "
// gives "abc".
QString envOr(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? fallback : value;
}

// 32 random bytes as base64url without padding: 43 characters of the verifier alphabet.
QByteArray makeVerifier() {
    QByteArray bytes(32, Qt::Uninitialized);
    // The generator fills whole 32-bit words, so the buffer size must stay a multiple of four: 32
    // bytes are eight words, with no byte left uninitialised.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The hash covers the verifier's 43 characters, not the 32 bytes behind them, because the token
// endpoint repeats it over the text it receives as code_verifier.
QByteArray challengeOf(const QByteArray& verifier) {
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool isLoopbackHttp(const QUrl& url) {
    if (url.scheme().toLower() != QLatin1String("http")) return false;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

QJsonObject decodeIdToken(const QString& idToken) {
    const QStringList parts = idToken.split(QLatin1Char('.'));
    if (parts.size() != 3) throw std::runtime_error("Invalid idToken format");
    QByteArray payload = parts[1].toLatin1();
    // Without the abort flag Qt skips characters outside the alphabet and decodes the rest, which
    // would turn a damaged payload into different bytes instead of an error.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw std::runtime_error("Failed to decode idToken: not base64url");
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(*decoded);
    // Malformed bytes would otherwise continue as replacement characters inside the account's
    // texts.
    if (utf8.hasError()) throw std::runtime_error("Failed to decode idToken: not UTF-8");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error("Failed to decode idToken: not a JSON object");
    return doc.object();
}

// A missing key, a JSON null and a number all give none; an empty string counts as present.
std::optional<QString> optionalText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

const QByteArray kGoogleSignedInPage =
    "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Login Successful</title>\n</head>\n"
    "<body>\n<h1>Login Successful</h1>\n<p>Please return to the application to continue.</p>\n</body>\n</html>\n";

// The loopback end of the redirect. Only the browser's callback, on the redirect path and with
// this sign-in's state, reaches the flow; any other request on the port (another page, another
// local program) gets 404 and the listener keeps waiting. The token answers are read as the
// out-of-band handler reads them.
class GoogleLoopbackReplyHandler : public QOAuthOobReplyHandler {
public:
    // The expected state is asked for at each request, not copied, because this handler is built
    // before the flow that creates the state. The listener's body limit is 0, as the callback is a
    // GET with its values in the query. A failed listen is not reported here; the attempt asks
    // isListening right after construction.
    GoogleLoopbackReplyHandler(quint16 port, std::function<QString()> expectedState, QObject* parent)
        : QOAuthOobReplyHandler(parent),
          port_(port),
          server_(0, [this, expectedState = std::move(expectedState)](const LoopbackCallbackServer::Request& r) {
              return onRequest(r, expectedState());
          }) {
        server_.listen(port);
    }

    bool isListening() const { return server_.isListening(); }
    void close() { server_.close(); }
    // The path "/" and the port must agree with what onRequest accepts and what the server listens
    // on; the same text goes out as the redirect URI of both OAuth stages.
    QString callback() const override { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }

private:
    LoopbackCallbackServer::Answer onRequest(const LoopbackCallbackServer::Request& r, const QString& expected) {
        const QUrl target(QString::fromLatin1(r.target));
        if (r.method != "GET" || target.path() != QLatin1String("/")) return {};
        QVariantMap values;
        // The first value of a repeated key wins: "state=a&state=b" is read as "a".
        for (const auto& [key, value] : QUrlQuery(target).queryItems(QUrl::FullyDecoded))
            if (!values.contains(key)) values.insert(key, value);
        const QString state = values.value(QStringLiteral("state")).toString();
        // An empty expected state is refused before the comparison, since a request without a
        // state also reads as empty and would match it.
        if (expected.isEmpty() || !apple_login::constantTimeEquals(state.toUtf8(), expected.toUtf8())) {
            kit::logDebug(kGoogleAuthServiceTag, QStringLiteral("loopback request without this sign-in's state"));
            return {};
        }
        // The slots run inside this emit, and the attempt closes the server from there. The page
        // below is still delivered, because the server took this socket off its waiting list
        // before calling the handler, and runs a copy of the handler that close cannot clear.
        emit callbackReceived(values);
        return {200, "text/html; charset=utf-8", kGoogleSignedInPage};
    }

    quint16 port_;
    LoopbackCallbackServer server_;
};

}  // namespace

GoogleAuthSettings GoogleAuthSettings::fromEnvironment() {
    GoogleAuthSettings s;
    s.clientId = envOr("DORO_GOOGLE_CLIENT_ID", QString());
    s.clientSecret = envOr("DORO_GOOGLE_CLIENT_SECRET", QString());
    // The built-in endpoint is passed as the fallback, so an unset variable leaves it in place.
    // The client id has no such default, and signIn refuses an empty one.
    s.authorizationUrl = QUrl(envOr("DORO_GOOGLE_AUTH_URL", s.authorizationUrl.toString()));
    s.tokenUrl = QUrl(envOr("DORO_GOOGLE_TOKEN_URL", s.tokenUrl.toString()));
    bool ok = false;
    const uint port = envOr("DORO_GOOGLE_REDIRECT_PORT", QString()).toUInt(&ok);
    // Unset or non-numeric text fails the parse and keeps the default port. The range check comes
    // before the cast, which would cut 70000 down to 4464.
    if (ok && port > 0 && port <= 65535) s.port = static_cast<quint16>(port);
    return s;
}

WindowsGoogleAuthResult googleUserInfoFromIdToken(const std::optional<QString>& idToken) {
    if (!idToken || idToken->isEmpty()) return {};
    try {
        const QJsonObject payload = decodeIdToken(*idToken);
        const std::optional<QString> sub = optionalText(payload, "sub");
        const std::optional<QString> email = optionalText(payload, "email");
        // Both fields are required, while name and picture may be absent. This throw ends in the
        // catch below, so the caller sees the empty result, which the facade then reports as
        // invalidToken.
        if (!sub || !email) throw std::runtime_error("idToken payload without sub or email");
        WindowsGoogleAuthResult r;
        r.idToken = *idToken;
        r.sub = *sub;
        r.email = *email;
        r.name = optionalText(payload, "name");
        r.picture = optionalText(payload, "picture");
        return r;
    } catch (const std::exception& e) {
        kit::logDebug(kGoogleAuthServiceTag, QStringLiteral("idToken unreadable: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

net::GoogleAuthException googleAuthExceptionFromText(const QString& text) {
    using net::GoogleAuthErrorType;
    // Matching is done on lower-cased text, so each needle must itself be lower case; the
    // exception keeps the text as it came.
    const QString t = text.toLower();
    auto any = [&t](std::initializer_list<const char*> needles) {
        for (const char* n : needles)
            if (t.contains(QString::fromUtf8(n))) return true;
        return false;
    };
    GoogleAuthErrorType type = GoogleAuthErrorType::unknown;
    // The first match wins. Reauthentication failures are tested first so that "Account reauth
    // failed: user canceled" stays unknown instead of counting as canceled.
    if (any({"account reauth failed", "reauth failed"})) type = GoogleAuthErrorType::unknown;
    else if (any({"上一次 google 登录已被新的请求取消", "new signin flow"})) type = GoogleAuthErrorType::inProgress;
    else if (any({"用户取消", "用户关闭", "user cancelled", "user canceled", "user_cancelled", "user_canceled",
                  "popup dismissed", "popup_closed_by_user", "access_denied"}))
        type = GoogleAuthErrorType::canceled;
    else if (any({"google identity services 未加载", "googleauth 未初始化", "google 按钮资源加载失败",
                  "无法创建登录按钮", "触发登录失败"}))
        type = GoogleAuthErrorType::serviceUnavailable;
    return net::GoogleAuthException(type, text);
}

net::GoogleAuthException googleAuthExceptionFrom(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const net::GoogleAuthException& e) {
        return e;
    } catch (const std::exception& e) {
        // The attempt stores its reasons as UTF-8, so they must be read back as UTF-8 for the
        // Chinese needles to match.
        return googleAuthExceptionFromText(QString::fromUtf8(e.what()));
    } catch (...) {
        return googleAuthExceptionFromText(QStringLiteral("unknown error"));
    }
}

// One browser sign-in: the loopback listener, the flow and its time limit. It ends once, with
// the ID token (none when the token answer had none, or nothing arrived in time) or an error;
// every end closes the listener.
class GoogleSignInAttempt : public QObject {
public:
    // Throws when the port cannot be opened, before a flow exists. The handler, flow, network
    // manager and timer are children of this object and are destroyed with it.
    GoogleSignInAttempt(const GoogleAuthSettings& settings, const QStringList& scopes) : verifier_(makeVerifier()) {
        handler_ = new GoogleLoopbackReplyHandler(
            settings.port, [this] { return flow_ ? flow_->state() : QString(); }, this);
        if (!handler_->isListening())
            throw std::runtime_error(
                QStringLiteral("触发登录失败: port %1 is in use").arg(settings.port).toStdString());
        flow_ = new QOAuth2AuthorizationCodeFlow(this);
        auto* network = new QNetworkAccessManager(this);
        flow_->setNetworkAccessManager(network);
        // A refused code exchange reaches no signal of the flow.
        const QUrl tokenUrl = settings.tokenUrl;
        // The addresses are compared without their queries. A refused exchange ends as, for
        // example, "token request failed: HTTP 400"; when no HTTP answer came at all, the status
        // reads as 0.
        QObject::connect(network, &QNetworkAccessManager::finished, this, [this, tokenUrl](QNetworkReply* reply) {
            if (reply->url().adjusted(QUrl::RemoveQuery) == tokenUrl.adjusted(QUrl::RemoveQuery) &&
                reply->error() != QNetworkReply::NoError)
                fail(QStringLiteral("token request failed: HTTP %1")
                         .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
        });
        flow_->setReplyHandler(handler_);
        flow_->setAuthorizationUrl(settings.authorizationUrl);
        flow_->setAccessTokenUrl(settings.tokenUrl);
        flow_->setClientIdentifier(settings.clientId);
        flow_->setClientIdentifierSharedKey(settings.clientSecret);
        flow_->setScope(scopes.join(QLatin1Char(' ')));
        const QByteArray verifier = verifier_;
        const QByteArray challenge = challengeOf(verifier_);
        // The exchange must name the redirect URI of the authorization.
        const QString redirectUri = handler_->callback();
        // The challenge goes out with the authorization and the verifier only with the code
        // exchange, which lets the token endpoint tie the two together. The redirect URI is
        // replaced, not inserted, because the multimap would otherwise hold two values for that
        // key.
        flow_->setModifyParametersFunction(
            [verifier, challenge, redirectUri](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* params) {
                if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
                    params->insert(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
                    params->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
                } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
                    params->insert(QStringLiteral("code_verifier"), QString::fromLatin1(verifier));
                    params->replace(QStringLiteral("redirect_uri"), redirectUri);
                }
            });
        QObject::connect(flow_, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl& url) { open(url); });
        // Connected after the flow's own handler, so a good callback has started the exchange.
        QObject::connect(handler_, &QAbstractOAuthReplyHandler::callbackReceived, this,
                         [this](const QVariantMap& values) { onCallback(values); });
        // A missing id_token becomes an empty string, not none. The two differ for the caller:
        // empty leads to invalidToken, none means that the sign-in did not complete.
        QObject::connect(flow_, &QAbstractOAuth::granted, this, [this] {
            const QVariant idToken = flow_->extraTokens().value(QStringLiteral("id_token"));
            // Credentials without an ID token read as the empty result.
            finish(idToken.toString());
        });
        // One failure may be reported by several of these signals; the first reason to arrive is
        // kept, since fail ignores a settled attempt.
        QObject::connect(flow_, &QAbstractOAuth2::error, this,
                         [this](const QString& error, const QString& description, const QUrl&) {
                             fail(QStringLiteral("%1: %2").arg(error, description));
                         });
        QObject::connect(flow_, &QAbstractOAuth::requestFailed, this, [this](QAbstractOAuth::Error error) {
            fail(QStringLiteral("token request failed (%1)").arg(int(error)));
        });
        QObject::connect(handler_, &QAbstractOAuthReplyHandler::tokensReceived, this,
                         [this](const QVariantMap& tokens) {
                             if (!tokens.contains(QStringLiteral("access_token")))
                                 fail(QStringLiteral("token answer without an access token"));
                         });
        timer_ = new kit::Timer(this);
        timer_->setSingleShot(true);
        QObject::connect(timer_, &kit::Timer::timeout, this, [this] {
            kit::logInfo(kGoogleAuthServiceTag, QStringLiteral("Google sign-in timed out"));
            finish(std::nullopt);
        });
        // The limit runs from construction and covers the whole browser visit as well as the
        // exchange: 120,000 ms by default, or two minutes.
        timer_->start(settings.timeoutMs);
    }

    // Kept apart from the constructor so that signIn can record the attempt and take its completer
    // before the flow asks for the browser, which can already fail within this call.
    void start() { flow_->grant(); }
    kit::Completer<std::optional<QString>> done() const { return done_; }
    // This text must keep matching a needle of googleAuthExceptionFromText; lower-cased, it is
    // classified as inProgress.
    void replace() { fail(QStringLiteral("上一次 Google 登录已被新的请求取消")); }

private:
    void open(const QUrl& url) {
        const bool launched = url.scheme().toLower() == QLatin1String("https")
                                  ? openExternalUrl(url)
                                  : isLoopbackHttp(url) && openExternalUrl(url, ExternalUrlPolicy::httpsOrFixedHttp);
        if (!launched) fail(QStringLiteral("触发登录失败: the browser could not be opened"));
    }

    // Only a callback with this sign-in's state arrives here.
    void onCallback(const QVariantMap& values) {
        // One callback per sign-in; whatever comes later finds the port closed.
        handler_->close();
        const QString error = values.value(QStringLiteral("error")).toString();
        // A refusal on the consent page arrives as "access_denied", which is later classified as
        // canceled.
        if (!error.isEmpty()) {
            fail(error);
            return;
        }
        // With a code present there is nothing to do here: the exchange is running, and the
        // attempt stays open until it is granted, fails or times out.
        if (values.value(QStringLiteral("code")).toString().isEmpty()) fail(QStringLiteral("callback without a code"));
    }

    // Runs before the completer is settled, so the port is closed and the timer stopped by the
    // time signIn continues. Closing the handler again after onCallback has done so changes
    // nothing.
    void end() {
        timer_->stop();
        handler_->close();
    }
    void finish(std::optional<QString> idToken) {
        if (done_.isCompleted()) return;
        end();
        done_.complete(std::move(idToken));
    }
    void fail(const QString& reason) {
        if (done_.isCompleted()) return;
        end();
        done_.completeError(std::make_exception_ptr(std::runtime_error(reason.toStdString())));
    }

    QByteArray verifier_;
    GoogleLoopbackReplyHandler* handler_ = nullptr;
    QOAuth2AuthorizationCodeFlow* flow_ = nullptr;
    kit::Timer* timer_ = nullptr;
    kit::Completer<std::optional<QString>> done_;
};

// ----- WindowsGoogleAuthService -----

WindowsGoogleAuthService::WindowsGoogleAuthService(GoogleAuthSettings settings) : settings_(std::move(settings)) {}

WindowsGoogleAuthService::~WindowsGoogleAuthService() = default;

void WindowsGoogleAuthService::init(const QStringList& scopes) {
    if (initialized_) return;
    scopes_ = scopes;
    initialized_ = true;
}

QCoro::Task<std::optional<WindowsGoogleAuthResult>> WindowsGoogleAuthService::signIn() {
    if (!initialized_) throw std::runtime_error("WindowsGoogleAuthService not initialized. Call init() first.");
    try {
        // Tested before the earlier attempt is replaced, so a missing client id leaves a running
        // sign-in alone.
        if (settings_.clientId.isEmpty()) throw std::runtime_error("GoogleAuth 未初始化: no client id is set");
        // The earlier attempt must end first: both use the same port, and replace closes its
        // listener. current_ is emptied in the same step, so it holds no ended attempt if the next
        // constructor throws.
        if (auto earlier = std::exchange(current_, nullptr)) earlier->replace();
        auto attempt = std::make_shared<GoogleSignInAttempt>(settings_, scopes_);
        current_ = attempt;
        const kit::Completer<std::optional<QString>> done = attempt->done();
        attempt->start();
        // A reason given to fail is thrown from this await.
        std::optional<QString> idToken = co_await done;
        // A newer signIn may have stored its own attempt between the completion and this point;
        // that one must stay.
        if (current_ == attempt) current_.reset();
        // The flow (and the access token it holds) goes with the attempt, after this event.
        attempt.reset();
        if (!idToken) co_return std::nullopt;
        co_return googleUserInfoFromIdToken(idToken);
    } catch (const std::exception& e) {
        kit::logDebug(kGoogleAuthServiceTag,
                      QStringLiteral("Windows Google Sign-In Error: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

// ----- GoogleAuthService -----

GoogleAuthService::GoogleAuthService(std::shared_ptr<WindowsGoogleAuthService> desktop)
    : desktop_(std::move(desktop)) {}

QCoro::Task<> GoogleAuthService::init() {
    if (initialized_) co_return;
    // "openid" makes Google return an ID token at all, and "email" adds the address without which
    // the token's payload is rejected.
    desktop_->init({QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email")});
    initialized_ = true;
}

QCoro::Task<std::optional<net::GoogleSignInAccount>> GoogleAuthService::signIn() {
    std::exception_ptr failure;
    try {
        co_await init();
        auto run = desktop_->signIn();
        const std::optional<WindowsGoogleAuthResult> r = co_await std::move(run);
        if (!r) co_return std::nullopt;
        // Reached when the token answer had no ID token or its payload could not be read. The
        // exception passes through the catch below and leaves with its type unchanged.
        if (r->idToken.isEmpty())
            throw net::GoogleAuthException(net::GoogleAuthErrorType::invalidToken, QStringLiteral("null"));
        co_return net::GoogleSignInAccount{r->idToken, r->email, r->name.value_or(QString())};
    } catch (...) {
        failure = std::current_exception();
    }
    // Every failure above, init included, leaves through this conversion, so callers handle one
    // exception type.
    throw googleAuthExceptionFrom(failure);
}

QString GoogleAuthService::getClientId() const { return desktop_->settings().clientId; }

}  // namespace doro
