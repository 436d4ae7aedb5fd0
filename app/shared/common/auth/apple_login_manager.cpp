/*
 * Runs Apple sign-in through the system browser and a local callback server for each attempt.
 * startLogin() registers a session, binds its server, opens Apple's page and returns a completer;
 * the server's handler checks the state and passes the parameters to handleCallback(), which
 * completes it. The sessions_ map is the shared state: a session is live while it has an entry
 * there, and callback, timeout and cancellation all end it through endSession(). WindowsAppleLogin
 * wraps this into one awaitable call that gives the identity token.
 */
#include "shared/common/auth/apple_login_manager.h"

#include "shared/common/auth/loopback_callback_server.h"

#include "shared/base/external_url.h"
#include "shared/models/device_enums.h"
#include "shared/models/platform/device_platform.h"

#include "kit/clock.h"
#include "kit/log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <stdexcept>

namespace doro {
namespace {

const QString kAppleLoginManagerTag = QStringLiteral("WebAppleLogin");
constexpr int kBindTries = 10;
constexpr quint16 kFirstPort = 49152;
constexpr quint32 kPortSpan = 16383;  // 49152..65534
// 64 characters, so each one drawn adds 6 bits and a nonce of 32 has 192. None of them needs
// escaping in JSON, which buildState() relies on.
const char kNonceAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._";
const char kIdAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Draws from the operating system's generator, since these texts serve as nonces. bounded()
// excludes its limit, so alphabetSize must leave out the array's closing zero byte; the callers
// pass sizeof minus 1.
QString randomText(const char* alphabet, int alphabetSize, int length) {
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(static_cast<quint32>(alphabetSize))]);
    return out;
}

const QByteArray kSuccessPage =
    "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Login Successful</title>\n</head>\n"
    "<body>\n<h1>Login Successful</h1>\n<p>Please return to the application to continue.</p>\n"
    "<script>setTimeout(function () { window.close(); }, 2000);</script>\n</body>\n</html>\n";

}  // namespace

// ----- builders -----

namespace apple_login {

QString buildState(const QString& stateNonce, quint16 port) {
    // Written by hand: the keys keep this order and no blank is added. The nonce is drawn from the
    // URL-safe alphabet and the platform is a fixed lower-case name, so neither needs escaping.
    const QByteArray platform = DeviceOsExtension::value(DevicePlatform::currentOs()).toLatin1();
    const QByteArray json = "{\"n\":\"" + stateNonce.toLatin1() + "\",\"s\":\"doro\",\"p\":\"" + platform +
                            "\",\"port\":" + QByteArray::number(port) + "}";
    // Standard base64 may contain "+", "/" and "=", so the result must be escaped before it goes
    // into a query, as buildAuthUrl() does.
    return QString::fromLatin1(json.toBase64());
}

QString sha256Hex(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QUrl buildAuthUrl(const AppleSignInSettings& settings, const QString& state, const QString& nonceDigest) {
    const QList<std::pair<QString, QString>> params = {
        {QStringLiteral("client_id"), settings.clientId},
        {QStringLiteral("redirect_uri"), settings.redirectUri},
        {QStringLiteral("response_type"), QStringLiteral("code id_token")},
        {QStringLiteral("response_mode"), QStringLiteral("form_post")},
        {QStringLiteral("scope"), QStringLiteral("email name")},
        {QStringLiteral("state"), state},
        {QStringLiteral("nonce"), nonceDigest},
    };
    QByteArray query;
    for (const auto& [key, value] : params) {
        if (!query.isEmpty()) query += '&';
        // Blanks are kept out of the escaping and then become "+", while a real "+" has already
        // turned into "%2B", so the two cannot be confused. "code id_token" gives "code+id_token".
        query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value, " ").replace(' ', '+');
    }
    QUrl url(settings.authorizeUrl);
    // The query is already encoded; StrictMode takes it as such instead of repairing it.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Gathers the differing bits of all bytes without leaving early: "ab" against "bb" sets diff
    // to 3 at the first byte, and the equal second byte leaves it there. Two empty arrays count as
    // equal.
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace apple_login

// ----- results -----

AppleLoginResult AppleLoginResult::fromMap(const QMap<QString, QString>& parameters) {
    // Keeps an absent key (none) apart from a key with an empty value (an empty text).
    auto get = [&parameters](const char* key) -> std::optional<QString> {
        const auto it = parameters.constFind(QLatin1String(key));
        if (it == parameters.constEnd()) return std::nullopt;
        return *it;
    };
    return {get("code"), get("id_token"), get("state")};
}

QString AppleLoginResult::toString() const {
    auto len = [](const std::optional<QString>& v) { return v ? QString::number(v->size()) : QStringLiteral("null"); };
    return QStringLiteral("AppleLoginResult{code: %1, idToken: %2, state: %3}")
        .arg(len(code), len(idToken), len(state));
}

// ----- WindowsAppleLoginManager -----

struct WindowsAppleLoginManager::Session {
    // The id is also the key in sessions_. The server is null until a port is bound, and the timer
    // until the browser has opened, so endSession() tests both. The completer is copied to the
    // caller while this one is completed, so its copies must share one result.
    QString loginId;
    std::unique_ptr<LoopbackCallbackServer> server;
    kit::Completer<AppleLoginResult> completer;
    QString state;
    std::unique_ptr<kit::Timer> timer;
};

WindowsAppleLoginManager::WindowsAppleLoginManager() = default;

WindowsAppleLoginManager::~WindowsAppleLoginManager() {
    for (auto& [id, session] : sessions_)
        if (session->server) session->server->close();
}

WindowsAppleLoginManager& WindowsAppleLoginManager::instance() {
    static WindowsAppleLoginManager* manager = new WindowsAppleLoginManager();
    return *manager;
}

QString WindowsAppleLoginManager::generateNonce() {
    return randomText(kNonceAlphabet, int(sizeof(kNonceAlphabet)) - 1, 32);
}

// The clock's milliseconds, then six random characters that tell apart logins started in the same
// millisecond, as in "1000_a7Kp2Z".
QString WindowsAppleLoginManager::generateLoginId() const {
    return QString::number(kit::Clock::instance().nowMs()) + QLatin1Char('_') +
           randomText(kIdAlphabet, int(sizeof(kIdAlphabet)) - 1, 6);
}

std::optional<quint16> WindowsAppleLoginManager::portOf(const QString& loginId) const {
    const auto it = sessions_.find(loginId);
    if (it == sessions_.end() || !it->second->server) return std::nullopt;
    return it->second->server->port();
}

// Tries up to ten random ports with a new server for each, and hands the first one that listens to
// the session. The handler captures the login id and not the session: the session owns the server,
// which holds the handler, so a captured session would keep itself alive.
std::optional<quint16> WindowsAppleLoginManager::bindAndStartServer(const std::shared_ptr<Session>& session) {
    const QString loginId = session->loginId;
    QPointer<WindowsAppleLoginManager> self(this);
    for (int attempt = 0; attempt < kBindTries; ++attempt) {
        // bounded() excludes kPortSpan, so the highest port is 49152 + 16382 = 65534, the end of
        // the range the redirect page forwards to.
        const quint16 port = static_cast<quint16>(kFirstPort + QRandomGenerator::system()->bounded(kPortSpan));
        auto server = std::make_unique<LoopbackCallbackServer>(
            kMaxBodyBytes, [self, loginId](const LoopbackCallbackServer::Request& r) -> LoopbackCallbackServer::Answer {
                if (!self) return {};
                const auto it = self->sessions_.find(loginId);
                // The session may have ended already; the default answer then turns the request
                // down without changing anything.
                if (it == self->sessions_.end()) return {};
                const std::shared_ptr<Session> session = it->second;
                const QString path = QUrl(QString::fromLatin1(r.target)).path();
                kit::logDebug(kAppleLoginManagerTag,
                              QStringLiteral("callback request %1, loginId=%2").arg(path, loginId));
                if (path != QLatin1String(kCallbackPath)) return {};
                std::optional<QMap<QString, QString>> params;
                if (r.method.compare("POST", Qt::CaseInsensitive) == 0) params = apple_login::parseForm(r.body);
                // Reached with a GET, or with a POST whose body is empty or does not decode; the
                // parameters are then taken from the query. With no query the map is empty, and
                // the state check below fails.
                if (!params || params->isEmpty()) {
                    const qsizetype q = r.target.indexOf('?');
                    params = apple_login::parseForm(q < 0 ? QByteArray() : r.target.mid(q + 1));
                }
                // Checked before anything that ends the session, so a request with a wrong or
                // missing state leaves the login waiting.
                if (!params || !apple_login::constantTimeEquals(params->value(QStringLiteral("state")).toUtf8(),
                                                                session->state.toUtf8()))
                    return {};
                // The state matched, so this answer is final: the session ends with an error and
                // the browser gets 500. An empty value counts as missing, and one of the two is
                // enough to go on.
                if (params->value(QStringLiteral("code")).isEmpty() &&
                    params->value(QStringLiteral("id_token")).isEmpty()) {
                    const QString message = QStringLiteral("回调数据中缺少授权码和 id_token");
                    self->endSession(loginId, std::make_exception_ptr(std::runtime_error(message.toStdString())));
                    return {500, "text/plain; charset=utf-8", "Error: " + message.toUtf8()};
                }
                self->handleCallback(loginId, *params);
                return {200, "text/html; charset=utf-8", kSuccessPage};
            });
        if (server->listen(port)) {
            kit::logDebug(kAppleLoginManagerTag,
                          QStringLiteral("callback server on %1, loginId=%2").arg(server->address(), loginId));
            session->server = std::move(server);
            return port;
        }
        kit::logDebug(kAppleLoginManagerTag,
                      QStringLiteral("bind on port %1 failed: %2").arg(port).arg(server->errorString()));
    }
    return std::nullopt;
}

// Reports its two failures differently: no free port comes back as a result with success false, a
// browser that does not open as an exception. The session is entered in the map before the server
// starts, because the handler looks it up there.
QCoro::Task<AppleLoginStartResult> WindowsAppleLoginManager::startLogin(AppleSignInSettings settings) {
    auto session = std::make_shared<Session>();
    session->loginId = generateLoginId();
    const QString loginId = session->loginId;
    sessions_[loginId] = session;
    const std::optional<quint16> port = bindAndStartServer(session);
    if (!port) {
        // Erased directly: there is no server, timer or waiting caller yet for endSession() to
        // deal with.
        sessions_.erase(loginId);
        co_return AppleLoginStartResult{false, QStringLiteral("无法绑定端口"), loginId, std::nullopt};
    }
    // No co_await may come between the bind and the setting of the state: until then the session's
    // state is empty, and an empty state compares equal to an absent one.
    const QString nonce = generateNonce();
    // The state carries a value of its own: the raw nonce never leaves the process.
    session->state = apple_login::buildState(generateNonce(), *port);
    const QUrl url = apple_login::buildAuthUrl(settings, session->state, apple_login::sha256Hex(nonce));
    if (!openExternalUrl(url)) {
        // No error is passed, as the completer has not been handed out; the caller learns of the
        // failure from the exception.
        endSession(loginId, nullptr);
        // Without the query, which carries the state.
        throw std::runtime_error((QStringLiteral("无法打开浏览器: ") + url.toString(QUrl::RemoveQuery)).toStdString());
    }
    // Started only after the browser has opened, so the time limit, five minutes by default,
    // covers the user's part alone.
    session->timer = std::make_unique<kit::Timer>();
    session->timer->setSingleShot(true);
    QPointer<WindowsAppleLoginManager> self(this);
    connect(session->timer.get(), &kit::Timer::timeout, this, [self, loginId] {
        if (!self || !self->sessions_.count(loginId)) return;
        kit::logDebug(kAppleLoginManagerTag, QStringLiteral("no callback in time, loginId=%1").arg(loginId));
        self->cancelLogin(loginId);
    });
    session->timer->start(settings.timeoutMs);
    co_return AppleLoginStartResult{true, std::nullopt, loginId, session->completer};
}

void WindowsAppleLoginManager::handleCallback(const QString& loginId, const QMap<QString, QString>& parameters) {
    const auto it = sessions_.find(loginId);
    if (it == sessions_.end()) return;
    // Holds the session past its removal from the map, as the completer is still needed. Ending it
    // first means that code run by the completion no longer finds it, and a second callback has no
    // effect.
    const std::shared_ptr<Session> session = it->second;
    endSession(loginId, nullptr);
    session->completer.complete(AppleLoginResult::fromMap(parameters));
}

// The entry is erased before the rest is torn down, so a repeated call for the same id returns
// early. A null error leaves the completer untouched, for callers that complete it themselves or
// have nobody waiting.
void WindowsAppleLoginManager::endSession(const QString& loginId, std::exception_ptr error) {
    const auto it = sessions_.find(loginId);
    if (it == sessions_.end()) return;
    const std::shared_ptr<Session> session = it->second;
    sessions_.erase(it);
    if (session->timer) session->timer->stop();
    if (session->server) {
        session->server->close();
        // Deleted after the request being answered has returned.
        session->server.release()->deleteLater();
    }
    if (error) session->completer.completeError(error);
}

void WindowsAppleLoginManager::cancelLogin(const QString& loginId) {
    endSession(loginId, std::make_exception_ptr(std::runtime_error("用户取消登录")));
}

void WindowsAppleLoginManager::cancelAllPending() {
    // The ids are collected first because endSession() erases from sessions_, which would
    // invalidate the iterator of a loop over the map.
    QStringList ids;
    for (const auto& [id, session] : sessions_) ids << id;
    for (const QString& id : ids) endSession(id, std::make_exception_ptr(std::runtime_error("其他登录已完成")));
}

// ----- WindowsAppleLogin -----

WindowsAppleLogin::WindowsAppleLogin(WindowsAppleLoginManager* manager)
    : manager_(manager ? manager : &WindowsAppleLoginManager::instance()) {}

QCoro::Task<std::optional<QString>> WindowsAppleLogin::signIn(QString serviceId, QString redirectUri) {
    AppleSignInSettings settings;
    settings.clientId = std::move(serviceId);
    settings.redirectUri = std::move(redirectUri);
    auto start = manager_->startLogin(std::move(settings));
    const AppleLoginStartResult started = co_await std::move(start);
    if (!started.success || !started.completer)
        throw std::runtime_error(started.error.value_or(QStringLiteral("Apple登录启动失败")).toStdString());
    // Waits for the callback, the timeout or a cancellation; the last two arrive here as
    // exceptions.
    const kit::Completer<AppleLoginResult> wait = *started.completer;
    const AppleLoginResult result = co_await wait;
    // A callback that brought only a code succeeds too, so the token may be absent or empty and
    // the caller must check it.
    co_return result.idToken;
}

// Reaches every session of the manager, including those begun by other users of the shared
// instance.
void WindowsAppleLogin::cancelAllPending() { manager_->cancelAllPending(); }

}  // namespace doro
