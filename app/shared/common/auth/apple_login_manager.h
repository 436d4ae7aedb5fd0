#pragma once

#include "shared/common/auth/apple_callback_form.h"
#include "shared/net/services/account_ports.h"

#include "kit/async.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace doro {

// The Apple sign-in values shared by sign-in and account binding.
struct AppleSignInSettings {
    QString clientId;
    // The https address of the redirect page, whose path is "/apple/redirect".
    QString redirectUri;
    QUrl authorizeUrl{QStringLiteral("https://appleid.apple.com/auth/authorize")};
    // A session that got no callback in this time ends as cancelled.
    qint64 timeoutMs = 300'000;
};

struct AppleLoginResult {
    std::optional<QString> code;
    std::optional<QString> idToken;
    std::optional<QString> state;

    // From the keys "code", "id_token" and "state".
    static AppleLoginResult fromMap(const QMap<QString, QString>& parameters);
    // For logs: only the lengths, "null" for an absent value.
    QString toString() const;
};

struct AppleLoginStartResult {
    bool success = false;
    std::optional<QString> error;
    QString loginId;
    std::optional<kit::Completer<AppleLoginResult>> completer;
};

class AppleCallbackServer;

// The desktop Apple sign-in: each attempt is a session with its own callback server on
// 127.0.0.1 and a random port; the browser opens Apple's page, whose redirect page brings the
// answer back to that port.
//
// The redirect page's contract (the page lives outside this program):
// - it decodes the "state" parameter (standard base64 of {"n","s","p","port"}) and forwards only
//   to http://127.0.0.1:<port>, where port lies in 49152..65534;
// - it sends "code", "id_token" and "state" to the path "/apple/callback", as a form-encoded
//   POST body or as query parameters;
// - the server answers 200 with a success page to the one request that carries the session's
//   exact state and at least a code or an identity token; every other request gets 404 (or 413
//   for a body over 64 KiB) and the session waits on.
class WindowsAppleLoginManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kCallbackPath = "/apple/callback";
    static constexpr int kMaxBodyBytes = 64 * 1024;

    WindowsAppleLoginManager();
    ~WindowsAppleLoginManager() override;
    // The process-wide manager.
    static WindowsAppleLoginManager& instance();

    // Binds the callback server and opens Apple's page; throws when the browser cannot be opened
    // (the session is then gone).
    QCoro::Task<AppleLoginStartResult> startLogin(AppleSignInSettings settings);
    // Ends one session as cancelled; an unknown id does nothing.
    void cancelLogin(const QString& loginId);
    // Ends every session as superseded.
    void cancelAllPending();
    static QString generateNonce();

    int sessionCount() const { return static_cast<int>(sessions_.size()); }
    // The port of a session's server; none when the session is gone.
    std::optional<quint16> portOf(const QString& loginId) const;

private:
    struct Session;
    QString generateLoginId() const;
    std::optional<quint16> bindAndStartServer(const std::shared_ptr<Session>& session);
    void handleCallback(const QString& loginId, const QMap<QString, QString>& parameters);
    void endSession(const QString& loginId, std::exception_ptr error);

    std::map<QString, std::shared_ptr<Session>> sessions_;
};

// The thin wrapper used by account binding.
class WindowsAppleLogin final : public net::AppleSignIn {
public:
    explicit WindowsAppleLogin(WindowsAppleLoginManager* manager = nullptr);
    // The identity token of a new session; throws when it could not start or failed.
    QCoro::Task<std::optional<QString>> signIn(QString serviceId, QString redirectUri) override;
    void cancelAllPending() override;

private:
    WindowsAppleLoginManager* manager_;
};

// Builders of one session's values, exposed for their tests.
namespace apple_login {
// {"n": <random>, "s": "doro", "p": <this system's name, as the device information reports it:
// "linux", "windows">, "port": port} without spaces, base64 with padding. "port" alone leads the
// redirect page to the local server.
QString buildState(const QString& stateNonce, quint16 port);
QString sha256Hex(const QString& text);
QUrl buildAuthUrl(const AppleSignInSettings& settings, const QString& state, const QString& nonceDigest);
// True when both are equal; the time taken does not depend on where they differ.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);
}  // namespace apple_login

}  // namespace doro
