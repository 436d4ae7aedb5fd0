/*
 * Plays the provider's part of an OAuth code sign-in with PKCE over local HTTP. The authorize step
 * notes the request's redirect URI, state and challenge and issues a code; the token step then
 * compares the exchange with those values, so it has to come second. Mistakes in the authorize
 * request are only added to failures and the redirect still goes out, while a mistake in the token
 * request is also answered with a 400. The public answer settings pick the normal or a deviating
 * reply at each step.
 */
#include "fake_idp.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace fake {
namespace {

// Gives two hex digits per byte, so randomHex(12) is 24 characters long. bounded(256) excludes its
// upper limit and yields 0 to 255.
QString randomHex(int bytes) {
    QByteArray b(bytes, Qt::Uninitialized);
    for (char& c : b) c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(b.toHex());
}

QHttpServerResponse badRequest(const char* error) {
    return QHttpServerResponse(QJsonObject{{QStringLiteral("error"), QString::fromLatin1(error)}},
                               QHttpServerResponder::StatusCode::BadRequest);
}

}  // namespace

FakeIdentityProvider::FakeIdentityProvider() {
    server_.route(QStringLiteral("/authorize"),
                  [this](const QHttpServerRequest& r) { return authorize(QUrlQuery(r.url())); });
    server_.route(QStringLiteral("/token"), QHttpServerRequest::Method::Post,
                  [this](const QHttpServerRequest& r) { return token(r.body()); });
    // Port 0 lets the system pick a free port; the URLs are built from the one that listen()
    // returns, so they are usable only after this line.
    port_ = server_.listen(QHostAddress(QHostAddress::LocalHost), 0);
}

FakeIdentityProvider::~FakeIdentityProvider() = default;

QUrl FakeIdentityProvider::authorizeUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/authorize").arg(port_));
}

QUrl FakeIdentityProvider::tokenUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(port_)); }

QString FakeIdentityProvider::makeIdToken(const QByteArray& payloadJson) {
    const auto b64 = [](const QByteArray& b) {
        return QString::fromLatin1(b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return b64("{\"alg\":\"none\",\"typ\":\"JWT\"}") + QLatin1Char('.') + b64(payloadJson) + QStringLiteral(".sig");
}

QHttpServerResponse FakeIdentityProvider::authorize(const QUrlQuery& q) {
    ++authorizeCount;
    const auto value = [&q](const char* key) { return q.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    if (value("client_id") != clientId) failures << QStringLiteral("authorize: client_id");
    if (value("response_type") != QLatin1String("code")) failures << QStringLiteral("authorize: response_type");
    const QStringList scopes = value("scope").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const char* s : {"openid", "profile", "email"})
        if (!scopes.contains(QLatin1String(s))) failures << QStringLiteral("authorize: scope ") + QLatin1String(s);
    const QUrl redirect(value("redirect_uri"));
    // The token step compares its redirect_uri with this text, so it is stored even when the
    // checks below fail.
    lastRedirectUri = redirect.toString();
    if (redirect.scheme() != QLatin1String("http") || redirect.host() != QLatin1String("127.0.0.1"))
        failures << QStringLiteral("authorize: redirect_uri not on 127.0.0.1");
    lastState = value("state");
    if (lastState.size() < 8) failures << QStringLiteral("authorize: state");
    if (value("code_challenge_method") != QLatin1String("S256")) failures << QStringLiteral("authorize: S256");
    challenge_ = value("code_challenge");
    // A SHA-256 hash has 32 bytes, or 256 bits; at 6 bits a character, unpadded base64url needs 43
    // characters.
    if (challenge_.size() != 43) failures << QStringLiteral("authorize: code_challenge");

    QUrlQuery back;
    switch (authorizeAnswer) {
        case AuthorizeAnswer::code:
            issuedCode = QStringLiteral("code-") + randomHex(12);
            back.addQueryItem(QStringLiteral("code"), issuedCode);
            back.addQueryItem(QStringLiteral("state"), lastState);
            break;
        // No code is issued here, and issuedCode keeps whatever an earlier request left in it.
        case AuthorizeAnswer::accessDenied:
            back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
            back.addQueryItem(QStringLiteral("state"), lastState);
            break;
        case AuthorizeAnswer::wrongState:
            issuedCode = QStringLiteral("code-") + randomHex(12);
            back.addQueryItem(QStringLiteral("code"), issuedCode);
            back.addQueryItem(QStringLiteral("state"), QStringLiteral("not-the-state"));
            break;
    }
    QUrl location = redirect;
    // Replaces any query the redirect URI already had.
    location.setQuery(back);
    QHttpServerResponse response(QHttpServerResponder::StatusCode::Found);
    response.addHeader("Location", location.toEncoded());
    return response;
}

QHttpServerResponse FakeIdentityProvider::token(const QByteArray& body) {
    ++tokenCount;
    // Forms write a space as '+', which QUrlQuery leaves alone. Replacing it before decoding keeps
    // a real plus intact, since that arrives as %2B: "a+b%2Bc" becomes "a b+c".
    const QUrlQuery q(QString::fromUtf8(QByteArray(body).replace('+', ' ')));
    // A refusal leaves issuedCode in place, so the same code can be tried again.
    const auto refuse = [this, &body](const char* error, const char* why) {
        failures << QStringLiteral("token: ") + QLatin1String(why);
        lastTokenBody = QString::fromUtf8(body);
        return badRequest(error);
    };
    const auto value = [&q](const char* key) { return q.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    if (value("grant_type") != QLatin1String("authorization_code"))
        return refuse("unsupported_grant_type", "grant_type");
    // The empty check matters before the first code and after a used one: a request without a code
    // would otherwise equal the empty issuedCode.
    if (issuedCode.isEmpty() || value("code") != issuedCode) return refuse("invalid_grant", "code");
    if (value("redirect_uri") != lastRedirectUri) return refuse("invalid_grant", "redirect_uri");
    if (value("client_id") != clientId || value("client_secret") != clientSecret)
        return refuse("invalid_client", "client_id or client_secret");
    lastVerifier = value("code_verifier");
    // PKCE S256: base64url of the verifier's SHA-256, without padding, must equal the challenge
    // kept from the authorize step.
    const QString hashed =
        QString::fromLatin1(QCryptographicHash::hash(lastVerifier.toLatin1(), QCryptographicHash::Sha256)
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    if (lastVerifier.isEmpty() || hashed != challenge_)
        return refuse("invalid_grant", "the verifier does not hash to the challenge");
    // A code is good once.
    issuedCode.clear();
    issuedAccessToken = QStringLiteral("ya29.") + randomHex(16);
    QJsonObject answer{{QStringLiteral("access_token"), issuedAccessToken},
                       {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                       {QStringLiteral("expires_in"), 3599}};
    switch (tokenAnswer) {
        case TokenAnswer::idToken: {
            const QJsonObject payload{
                {QStringLiteral("sub"), sub}, {QStringLiteral("email"), email}, {QStringLiteral("name"), name}};
            issuedIdToken = makeIdToken(QJsonDocument(payload).toJson(QJsonDocument::Compact));
            answer.insert(QStringLiteral("id_token"), issuedIdToken);
            break;
        }
        case TokenAnswer::noIdToken:
            // Drops the token of an earlier exchange, so that issuedIdToken matches this answer.
            issuedIdToken.clear();
            break;
        case TokenAnswer::malformedIdToken:
            // Two dot-separated parts, where a JWT has three.
            issuedIdToken = QStringLiteral("only.two");
            answer.insert(QStringLiteral("id_token"), issuedIdToken);
            break;
    }
    return QHttpServerResponse(answer);
}

}  // namespace fake
