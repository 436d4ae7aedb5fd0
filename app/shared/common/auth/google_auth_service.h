#pragma once

#include "shared/net/services/account_ports.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace doro {

// Where and as whom the desktop Google sign-in runs. Nothing is built in but Google's public
// endpoints and the loopback port; the client values come from the environment.
struct GoogleAuthSettings {
    QString clientId;
    QString clientSecret;
    QUrl authorizationUrl{QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")};
    QUrl tokenUrl{QStringLiteral("https://oauth2.googleapis.com/token")};
    // The loopback redirect listens on 127.0.0.1 at this port.
    quint16 port = 8000;
    // The time limit of one sign-in.
    qint64 timeoutMs = 120'000;

    // DORO_GOOGLE_CLIENT_ID, DORO_GOOGLE_CLIENT_SECRET, DORO_GOOGLE_AUTH_URL, DORO_GOOGLE_TOKEN_URL,
    // DORO_GOOGLE_REDIRECT_PORT; the defaults above where unset.
    static GoogleAuthSettings fromEnvironment();
};

// What the desktop sign-in read from the ID token. The empty result has idToken, sub and email
// empty.
struct WindowsGoogleAuthResult {
    QString idToken;
    QString sub;
    QString email;
    std::optional<QString> name;
    std::optional<QString> picture;
};

// The payload of `idToken` (header.payload.signature, base64url) as "sub", "email", "name" and
// "picture"; the empty result when there is no token or its payload cannot be read. The signature
// is not checked: the manager verifies the raw token.
WindowsGoogleAuthResult googleUserInfoFromIdToken(const std::optional<QString>& idToken);

// Classifies any error of a sign-in; a GoogleAuthException comes back unchanged.
net::GoogleAuthException googleAuthExceptionFrom(std::exception_ptr error);
net::GoogleAuthException googleAuthExceptionFromText(const QString& text);

class GoogleSignInAttempt;

// The desktop OAuth sign-in: the system browser at the consent page, the answer on a loopback
// redirect (authorization code with PKCE), the code exchanged for the ID token. One sign-in at
// a time: a new one ends the earlier as replaced. Google's own access token is never kept.
class WindowsGoogleAuthService {
public:
    explicit WindowsGoogleAuthService(GoogleAuthSettings settings);
    ~WindowsGoogleAuthService();

    // The first call takes the scopes; later calls do nothing.
    void init(const QStringList& scopes);
    bool isInitialized() const { return initialized_; }
    const GoogleAuthSettings& settings() const { return settings_; }

    // The account read from the ID token, or none when the sign-in did not complete; throws with
    // the reason otherwise.
    QCoro::Task<std::optional<WindowsGoogleAuthResult>> signIn();

private:
    GoogleAuthSettings settings_;
    QStringList scopes_;
    bool initialized_ = false;
    std::shared_ptr<GoogleSignInAttempt> current_;
};

// The facade used by the sign-in screen and by Google account binding.
class GoogleAuthService final : public net::GoogleAuthService {
public:
    explicit GoogleAuthService(std::shared_ptr<WindowsGoogleAuthService> desktop);

    // The first call initialises the desktop service with "openid", "profile" and "email".
    QCoro::Task<> init();
    bool isInitialized() const { return initialized_; }
    // The account with a non-empty ID token, or none when the user did not finish; throws only
    // net::GoogleAuthException.
    QCoro::Task<std::optional<net::GoogleSignInAccount>> signIn() override;
    QString getClientId() const;

private:
    std::shared_ptr<WindowsGoogleAuthService> desktop_;
    bool initialized_ = false;
};

}  // namespace doro
