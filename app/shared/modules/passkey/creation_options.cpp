/*
 * Checks the manager's WebAuthn creation options and splits them into the fields the authenticator
 * needs and the client data JSON. The challenge, relying party id and algorithm list are the parts
 * that can make it throw; other absent fields become empty values.
 */
#include "shared/modules/passkey/creation_options.h"

#include "shared/modules/passkey/passkey_errors.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace doro {

namespace {

constexpr qint64 kEs256 = -7;

QByteArray fromBase64Url(const QString& text) {
    return QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding);
}

}  // namespace

PreparedCreation prepareCreation(const QJsonObject& creation, const QString& origin) {
    const QJsonObject options = creation.value(QStringLiteral("publicKey")).toObject();
    const QJsonObject rp = options.value(QStringLiteral("rp")).toObject();
    const QJsonObject user = options.value(QStringLiteral("user")).toObject();
    const QString challenge = options.value(QStringLiteral("challenge")).toString();
    // A missing or wrongly typed value also reads as an empty string, so this one test covers
    // those cases too; the same holds for the rp id below.
    if (challenge.isEmpty()) throw CredentialCreationError(QStringLiteral("no challenge"));
    PreparedCreation prepared;
    prepared.options.rpId = rp.value(QStringLiteral("id")).toString();
    if (prepared.options.rpId.isEmpty()) throw CredentialCreationError(QStringLiteral("no relying party id"));
    prepared.options.rpName = rp.value(QStringLiteral("name")).toString();
    prepared.options.userId = fromBase64Url(user.value(QStringLiteral("id")).toString());
    prepared.options.userName = user.value(QStringLiteral("name")).toString();
    prepared.options.userDisplayName = user.value(QStringLiteral("displayName")).toString();
    const QJsonArray params = options.value(QStringLiteral("pubKeyCredParams")).toArray();
    // An absent or empty list is accepted. Otherwise one entry must be ES256: algorithms -257 and
    // -7 pass, -257 alone throws.
    if (!params.isEmpty()) {
        bool es256 = false;
        for (const QJsonValue& p : params)
            es256 = es256 || p.toObject().value(QStringLiteral("alg")).toInteger() == kEs256;
        if (!es256) throw CredentialCreationError(QStringLiteral("no supported algorithm"));
    }
    QJsonObject clientData;
    clientData.insert(QStringLiteral("type"), QStringLiteral("webauthn.create"));
    // The challenge goes in as the text received, not decoded, so that it can be compared with the
    // one issued.
    clientData.insert(QStringLiteral("challenge"), challenge);
    clientData.insert(QStringLiteral("origin"), origin);
    clientData.insert(QStringLiteral("crossOrigin"), false);
    prepared.clientDataJson = QJsonDocument(clientData).toJson(QJsonDocument::Compact);
    return prepared;
}

}  // namespace doro
