#pragma once

#include <QByteArray>
#include <QHttpServer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace fake {

// A Google-like identity provider on 127.0.0.1 with an ephemeral port: "/authorize" checks the
// authorization request and redirects to its redirect URI; "/token" checks the code exchange
// (PKCE included) and answers an unsigned ID token. Every check that failed is recorded.
class FakeIdentityProvider {
public:
    enum class AuthorizeAnswer { code, accessDenied, wrongState };
    enum class TokenAnswer { idToken, noIdToken, malformedIdToken };

    FakeIdentityProvider();
    ~FakeIdentityProvider();

    QString clientId = QStringLiteral("fake-client-id");
    QString clientSecret = QStringLiteral("fake-client-secret");
    AuthorizeAnswer authorizeAnswer = AuthorizeAnswer::code;
    TokenAnswer tokenAnswer = TokenAnswer::idToken;
    QString sub = QStringLiteral("1080000001");
    QString email = QStringLiteral("ada@example.com");
    QString name = QStringLiteral("Ada");

    QUrl authorizeUrl() const;
    QUrl tokenUrl() const;

    // What the provider saw and handed out.
    QStringList failures;
    int authorizeCount = 0;
    int tokenCount = 0;
    QString lastRedirectUri;
    QString issuedCode;
    QString issuedIdToken;
    QString issuedAccessToken;
    QString lastState;
    QString lastVerifier;
    QString lastTokenBody;

    // An unsigned JWT with this payload (header and signature are fixed texts).
    static QString makeIdToken(const QByteArray& payloadJson);

private:
    QHttpServerResponse authorize(const QUrlQuery& query);
    QHttpServerResponse token(const QByteArray& body);

    QHttpServer server_;
    quint16 port_ = 0;
    QString challenge_;
};

}  // namespace fake
